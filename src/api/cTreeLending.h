// The trees of one index over one file, lent to its queries. A read-only index may hold several, each with
// its own node cache, pools and statistics, so that queries on many threads never share a tree; a query
// borrows one for its whole run. A free tree is taken without a lock (a flag per tree, on a cache line of
// its own); only when every tree is out does a query take the lock, to open another (up to the bound) or
// to wait for one to come back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "tree/cRTree.h"

class cTreeLending {
 public:
  using cOpener = std::function<std::unique_ptr<cRTree>()>;  // another tree over the file, or null

  // Lends `first` and, when it is out, up to `bound - 1` more trees that `opener` makes.
  cTreeLending(std::unique_ptr<cRTree> first, size_t bound, cOpener opener);
  cTreeLending(const cTreeLending&) = delete;
  cTreeLending& operator=(const cTreeLending&) = delete;

 private:
  struct alignas(64) cSlot {
    std::atomic<bool> mLent{true};  // taken by a query, or not opened yet
    std::unique_ptr<cRTree> mTree;
  };

 public:
  // A borrowed tree, returned when the loan ends; empty once the lending is closed, and, for a loan that
  // may not wait, when every tree is out and no more may be opened.
  class cLoan {
   public:
    explicit cLoan(cTreeLending& lending, bool mayWait = true)
        : mLending(lending), mSlot(lending.Borrow(mayWait)) {}
    cLoan(const cLoan&) = delete;
    cLoan& operator=(const cLoan&) = delete;
    ~cLoan() {
      if (mSlot != nullptr) mLending.Return(*mSlot);
    }
    explicit operator bool() const { return mSlot != nullptr; }
    cRTree& operator*() const { return *mSlot->mTree; }
    // Which of the lending's trees, below its bound: no other loan has it meanwhile.
    size_t GetOrder() const { return static_cast<size_t>(mSlot - mLending.mSlots.get()); }

   private:
    cTreeLending& mLending;
    cSlot* mSlot;
  };

  // Trees at most, as the lending began.
  size_t GetBound() const { return mFirstBound; }
  // The tree the lending began with, for calls that run alone.
  cRTree& GetFirst() const { return *mSlots[0].mTree; }
  // Calls `visit` on every tree opened so far, each once it is back from its loan; loans of a tree wait
  // meanwhile. Nothing after Close.
  void ForEachTree(const std::function<void(cRTree&)>& visit);
  // Waits until every tree is back, then closes them all; later loans are empty. False when a close failed.
  bool Close();

 private:
  cSlot* Borrow(bool mayWait);
  void Return(cSlot& slot);
  // A free opened slot taken, or null.
  cSlot* TryTake();

  std::unique_ptr<cSlot[]> mSlots;  // mBound of them, the first mOpened opened
  size_t mBound;                    // trees at most; lowered to what there is when an open fails
  size_t mFirstBound;               // mBound as the lending began: the slots there are
  std::atomic<size_t> mOpened{0};
  std::mutex mLock;  // over opening, waiting and closing
  std::condition_variable mReturned;
  std::atomic<size_t> mWaiters{0};  // borrowers and closers waiting under the lock
  bool mIsClosed = false;
  cOpener mOpener;
};
