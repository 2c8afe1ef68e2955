/*
 * Allocates records and scratch as a pair, halving the capacity until both succeed.
 */
#include "bulk/cWorkArea.h"

#include <new>

bool cWorkArea::Reserve(cBulkStatus& status) {
  while (mRecords == nullptr) {
    mRecords.reset(new (std::nothrow) uint8_t[mCapacity * mRecordSize]);
    mScratch.reset(mRecords == nullptr ? nullptr : new (std::nothrow) uint8_t[mCapacity * mRecordSize]);
    if (mScratch != nullptr) return true;
    mRecords.reset();
    // With mLeast 300, a capacity of 1000 drops to 500, then fails.
    if (mCapacity / 2 < mLeast) return status.Fail(cBulkStatus::NO_MEMORY, "no memory for the sort area");
    mCapacity /= 2;
  }
  return true;
}
