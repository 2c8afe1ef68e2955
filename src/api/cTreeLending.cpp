#include "api/cTreeLending.h"

#include <exception>
#include <utility>

namespace {

thread_local size_t tLastSlot = 0;  // where this thread's last loan came from: its tree likely caches its data

}  // namespace

cTreeLending::cTreeLending(std::unique_ptr<cRTree> first, size_t bound, cOpener opener)
    : mSlots(new cSlot[bound < 1 ? 1 : bound]),
      mBound(bound < 1 ? 1 : bound),
      mFirstBound(mBound),
      mOpener(std::move(opener)) {
  mSlots[0].mTree = std::move(first);
  mSlots[0].mLent = false;
  mOpened = 1;
}

cTreeLending::cSlot* cTreeLending::TryTake() {
  const size_t opened = mOpened.load(std::memory_order_acquire);
  for (size_t i = 0; i < opened; i++) {
    const size_t s = (tLastSlot + i) % opened;
    cSlot& slot = mSlots[s];
    // A sequentially consistent look (a plain load on common hardware) pairs with Return's: see there.
    if (!slot.mLent.load() && !slot.mLent.exchange(true, std::memory_order_acquire)) {
      tLastSlot = s;
      return &slot;
    }
  }
  return nullptr;
}

cTreeLending::cSlot* cTreeLending::Borrow(bool mayWait) {
  cSlot* slot = TryTake();
  if (slot != nullptr) return slot;
  std::unique_lock<std::mutex> hold(mLock);
  mWaiters++;
  while (!mIsClosed && (slot = TryTake()) == nullptr) {
    const size_t opened = mOpened.load();
    if (opened >= mBound) {
      if (!mayWait) break;
      mReturned.wait(hold);
      continue;
    }
    std::unique_ptr<cRTree> tree;
    try {
      tree = mOpener();
    } catch (const std::exception&) {  // no memory for the tree: as a failed open
    }
    if (tree == nullptr) {
      mBound = opened;  // out of memory or descriptors: make do with the trees there are
      continue;
    }
    slot = &mSlots[opened];  // lent from the start, to this borrower
    slot->mTree = std::move(tree);
    mOpened.store(opened + 1, std::memory_order_release);
    tLastSlot = opened;
    break;
  }
  mWaiters--;
  return slot;
}

void cTreeLending::Return(cSlot& slot) {
  slot.mLent.store(false);
  // A waiter counts itself before it looks for a free tree, so either it sees this one or it is counted.
  if (mWaiters.load() != 0) {
    std::lock_guard<std::mutex> hold(mLock);
    mReturned.notify_all();
  }
}

void cTreeLending::ForEachTree(const std::function<void(cRTree&)>& visit) {
  std::unique_lock<std::mutex> hold(mLock);
  if (mIsClosed) return;
  mWaiters++;
  const size_t opened = mOpened.load();
  for (size_t s = 0; s < opened; s++) {
    while (mSlots[s].mLent.exchange(true)) mReturned.wait(hold);
  }
  mWaiters--;
  for (size_t s = 0; s < opened; s++) visit(*mSlots[s].mTree);
  for (size_t s = 0; s < opened; s++) mSlots[s].mLent.store(false);
  mReturned.notify_all();
}

bool cTreeLending::Close() {
  std::unique_lock<std::mutex> hold(mLock);
  mIsClosed = true;
  mWaiters++;
  const size_t opened = mOpened.load();
  for (size_t s = 0; s < opened; s++) {  // every tree taken for good: loans after this are empty
    while (mSlots[s].mLent.exchange(true)) mReturned.wait(hold);
  }
  mWaiters--;
  bool closed = true;
  for (size_t s = 0; s < opened; s++) closed = mSlots[s].mTree->Close() && closed;
  return closed;
}
