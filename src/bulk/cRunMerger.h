// Merges sorted runs into one sorted sequence. Records with equal coordinates come from the earlier run
// first, so a merge of runs cut from one input in order is as stable as one sort of it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bulk/cCoordinateOrder.h"
#include "bulk/cPointSource.h"
#include "bulk/cRunFile.h"

class cRunMerger : public cPointSource {
 public:
  cRunMerger(const cCoordinateOrder& order, uint32_t recordSize) : mOrder(order), mRecordSize(recordSize) {}

  // Takes the runs, each sorted by the order and holding whole records, and reads each through a buffer
  // of `bufferBytes`.
  bool Start(std::vector<std::unique_ptr<cRunFile>> runs, size_t bufferBytes, cBulkStatus& status);
  const uint8_t* Next(cBulkStatus& status) override;

 private:
  // Run a before run b in the merged order.
  bool Precedes(uint32_t a, uint32_t b) const {
    const int order = mOrder.Compare(mCurrent[a], mCurrent[b]);
    return order < 0 || (order == 0 && a < b);
  }
  void SiftDown(size_t position);
  // Moves run `run` on to its next record, or out of the heap at its end.
  bool Advance(cBulkStatus& status);

  cCoordinateOrder mOrder;
  uint32_t mRecordSize;
  std::vector<std::unique_ptr<cRunFile>> mRuns;
  std::vector<const uint8_t*> mCurrent;  // each run's smallest unmerged record
  std::vector<uint32_t> mHeap;           // runs with records left, the next one to emit at the top
  bool mTopTaken = false;                // the top's record was handed out and must be moved past
};
