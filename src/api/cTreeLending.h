// The trees of one index over one file, lent to its queries. A read-only index may hold several, each with
// its own node cache, pools and statistics, so that queries on many threads never share a tree; a query
// borrows one for its whole run. When every tree is out, the lending opens another (up to its bound) or
// the query waits for one to come back. Only borrowing and returning take the lending's lock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "tree/cRTree.h"

class cTreeLending {
 public:
  using cOpener = std::function<std::unique_ptr<cRTree>()>;  // another tree over the file, or null

  // Lends `first` and, when it is out, up to `bound - 1` more trees that `opener` makes.
  cTreeLending(std::unique_ptr<cRTree> first, size_t bound, cOpener opener);
  cTreeLending(const cTreeLending&) = delete;
  cTreeLending& operator=(const cTreeLending&) = delete;

  // A borrowed tree, returned when the loan ends; empty once the lending is closed.
  class cLoan {
   public:
    explicit cLoan(cTreeLending& lending) : mLending(lending), mTree(lending.Borrow()) {}
    cLoan(const cLoan&) = delete;
    cLoan& operator=(const cLoan&) = delete;
    ~cLoan() {
      if (mTree != nullptr) mLending.Return(mTree);
    }
    explicit operator bool() const { return mTree != nullptr; }
    cRTree& operator*() const { return *mTree; }

   private:
    cTreeLending& mLending;
    cRTree* mTree;
  };

  // The tree the lending began with, for calls that run alone.
  cRTree& GetFirst() const { return *mFirst; }
  // Waits until every tree is back, then closes them all; later loans are empty. False when a close failed.
  bool Close();

 private:
  cRTree* Borrow();
  void Return(cRTree* tree);

  std::mutex mLock;
  std::condition_variable mReturned;
  std::vector<std::unique_ptr<cRTree>> mTrees;  // every tree opened, the first one first
  std::vector<cRTree*> mIdle;                    // those not lent
  cRTree* mFirst;
  size_t mBound;    // trees at most; lowered to what there is when an open fails
  size_t mOpening = 0;  // opens under way outside the lock
  bool mIsClosed = false;
  cOpener mOpener;
};
