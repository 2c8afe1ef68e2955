#include "api/cBatchSpread.h"

#include <algorithm>
#include <thread>

#include "platform/cSystemError.h"

namespace {

// Queries per block: enough to be worth a thread's start and a results object, few enough that the threads'
// shares come out even.
const size_t LEAST_PER_BLOCK = 16;
const size_t MOST_PER_BLOCK = 256;
const size_t BLOCKS_PER_THREAD = 8;

}  // namespace

cStatus cBatchSpread::Run(cRTree& own, size_t count, const cBatchResults& form, std::vector<cBatchResults>& parts,
                          const cRun& run) {
  mRun = &run;
  mCount = count;
  mBlockSize = std::max(LEAST_PER_BLOCK, std::min(MOST_PER_BLOCK, count / (mThreads * BLOCKS_PER_THREAD)));
  const size_t blocks = (count + mBlockSize - 1) / mBlockSize;
  mParts = &parts;
  parts.assign(blocks, form.MakeEmpty());
  mStatuses.assign(blocks, cStatus());
  mThrown.assign(blocks, nullptr);
  std::vector<std::thread> started;
  started.reserve(mThreads);
  const uint64_t counter = own.GetSeenCounter();
  for (size_t t = 1; t < std::min(mThreads, blocks); t++) {
    try {
      started.emplace_back([this, counter] {
        // A helper never waits for a tree: the trees out may belong to batches whose callers wait for
        // their own helpers, and the caller's thread takes every block no helper takes.
        const cTreeLending::cLoan tree(mTrees, false);
        if (!tree) return;
        cSystemError::Clear();
        // The caller's query holds the file's shared lock through the batch, so this tree only catches up
        // with the commit the caller's tree reads; when it cannot, the other threads take the blocks.
        if ((*tree).BeginRead(counter)) Work(*tree);
      });
    } catch (const std::exception&) {
      break;  // no more threads: those there are take every block
    }
  }
  Work(own);
  for (std::thread& thread : started) thread.join();
  for (size_t b = 0; b < blocks; b++) {
    if (mThrown[b]) std::rethrow_exception(mThrown[b]);
  }
  for (size_t b = 0; b < blocks; b++) {
    if (!mStatuses[b].IsOk()) return mStatuses[b];
  }
  return cStatus();
}

void cBatchSpread::Work(cRTree& tree) {
  for (size_t block = mNextBlock++; block < mParts->size(); block = mNextBlock++) {
    const size_t from = block * mBlockSize;
    try {
      mStatuses[block] = (*mRun)(tree, from, std::min(mCount, from + mBlockSize), (*mParts)[block]);
    } catch (...) {
      mThrown[block] = std::current_exception();
    }
  }
}
