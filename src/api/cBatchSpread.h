// Spreads a batch of independent queries of a read-only index over threads. The queries go in blocks; the
// calling thread and the threads it starts each run block after block, every started thread on a tree it
// borrows from the lending, and each block gathers its results apart. The blocks' results come back in
// order, so that appended they are those one thread gives running the batch in order, and the status is
// that of the first block that failed, as the first query that failed makes it then. A block that threw
// passes its exception on to the caller, as the query would have on one thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

#include "api/cBatchResults.h"
#include "api/cStatus.h"
#include "api/cTreeLending.h"

class cBatchSpread {
 public:
  // Runs the queries from `from` up to `to` on `tree` into `part`; answers their status.
  using cRun = std::function<cStatus(cRTree& tree, size_t from, size_t to, cBatchResults& part)>;

  // At most `threads` threads, the caller's among them.
  cBatchSpread(cTreeLending& trees, size_t threads) : mTrees(trees), mThreads(threads) {}
  cBatchSpread(const cBatchSpread&) = delete;
  cBatchSpread& operator=(const cBatchSpread&) = delete;

  // The `count` queries into `parts`, one a block, each in the form of `form`; the caller's share on `own`.
  cStatus Run(cRTree& own, size_t count, const cBatchResults& form, std::vector<cBatchResults>& parts,
              const cRun& run);

 private:
  // Takes blocks until none is left.
  void Work(cRTree& tree);

  cTreeLending& mTrees;
  size_t mThreads;
  const cRun* mRun = nullptr;
  size_t mCount = 0;
  size_t mBlockSize = 1;
  std::atomic<size_t> mNextBlock{0};
  std::vector<cBatchResults>* mParts = nullptr;  // per block
  std::vector<cStatus> mStatuses;           // per block
  std::vector<std::exception_ptr> mThrown;  // per block: what its queries threw
};
