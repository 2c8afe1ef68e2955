/*
 * Merges sorted runs through a binary heap of run indexes, ordered by each run's current record.
 * Start loads the first record of every run that has one and builds the heap. Next hands out the
 * top run's record but leaves the step past it to the following call, because reading on may
 * overwrite the buffer the caller's pointer refers to.
 */
#include "bulk/cRunMerger.h"

#include <utility>

bool cRunMerger::Start(std::vector<std::unique_ptr<cRunFile>> runs, size_t bufferBytes, cBulkStatus& status) {
  mRuns = std::move(runs);
  mCurrent.assign(mRuns.size(), nullptr);
  mHeap.clear();
  mTopTaken = false;
  for (uint32_t r = 0; r < mRuns.size(); r++) {
    if (!mRuns[r]->StartReading(bufferBytes, status)) return false;
    if (mRuns[r]->AtEnd()) continue;
    mCurrent[r] = mRuns[r]->Next(mRecordSize, status);
    if (mCurrent[r] == nullptr) return false;
    mHeap.push_back(r);
  }
  // Positions from size / 2 on have no children, so with 5 runs just positions 1 and 0 are sifted.
  for (size_t i = mHeap.size() / 2; i-- > 0;) SiftDown(i);
  return true;
}

void cRunMerger::SiftDown(size_t position) {
  const size_t count = mHeap.size();
  for (;;) {
    size_t best = position;
    const size_t left = 2 * position + 1, right = left + 1;
    if (left < count && Precedes(mHeap[left], mHeap[best])) best = left;
    if (right < count && Precedes(mHeap[right], mHeap[best])) best = right;
    if (best == position) return;
    std::swap(mHeap[position], mHeap[best]);
    position = best;
  }
}

bool cRunMerger::Advance(cBulkStatus& status) {
  const uint32_t run = mHeap.front();
  // A finished run gives its place to the last entry; if it was the last itself, the heap ends up
  // empty.
  if (mRuns[run]->AtEnd()) {
    mHeap.front() = mHeap.back();
    mHeap.pop_back();
  } else {
    mCurrent[run] = mRuns[run]->Next(mRecordSize, status);
    if (mCurrent[run] == nullptr) return false;
  }
  if (!mHeap.empty()) SiftDown(0);
  return true;
}

const uint8_t* cRunMerger::Next(cBulkStatus& status) {
  if (mTopTaken && !Advance(status)) return nullptr;
  mTopTaken = false;
  if (mHeap.empty()) {
    status.Fail(cBulkStatus::IO_ERROR, "the sorted runs ended early");
    return nullptr;
  }
  mTopTaken = true;
  return mCurrent[mHeap.front()];
}
