#include "api/cTreeLending.h"

#include <exception>
#include <utility>

cTreeLending::cTreeLending(std::unique_ptr<cRTree> first, size_t bound, cOpener opener)
    : mFirst(first.get()), mBound(bound < 1 ? 1 : bound), mOpener(std::move(opener)) {
  mTrees.push_back(std::move(first));
  mIdle.push_back(mFirst);
}

cRTree* cTreeLending::Borrow() {
  std::unique_lock<std::mutex> hold(mLock);
  while (!mIsClosed && mIdle.empty()) {
    if (mTrees.size() + mOpening >= mBound) {
      mReturned.wait(hold);
      continue;
    }
    mOpening++;
    hold.unlock();  // an open reads the file; other loans go on meanwhile
    std::unique_ptr<cRTree> opened;
    try {
      opened = mOpener();
    } catch (const std::exception&) {  // no memory for the tree: as a failed open
    }
    hold.lock();
    mOpening--;
    mReturned.notify_all();  // a Close may be waiting for the open
    if (opened == nullptr) {
      mBound = mTrees.size();  // out of memory or descriptors: make do with the trees there are
      continue;
    }
    mTrees.push_back(std::move(opened));
    if (!mIsClosed) return mTrees.back().get();
    mIdle.push_back(mTrees.back().get());  // closed meanwhile: Close closes it with the others
  }
  if (mIsClosed) return nullptr;
  cRTree* tree = mIdle.back();
  mIdle.pop_back();
  return tree;
}

void cTreeLending::Return(cRTree* tree) {
  {
    std::lock_guard<std::mutex> hold(mLock);
    mIdle.push_back(tree);
  }
  mReturned.notify_all();
}

bool cTreeLending::Close() {
  std::unique_lock<std::mutex> hold(mLock);
  mIsClosed = true;
  mReturned.wait(hold, [&] { return mIdle.size() == mTrees.size() && mOpening == 0; });
  bool closed = true;
  for (const std::unique_ptr<cRTree>& tree : mTrees) closed = tree->Close() && closed;
  return closed;
}
