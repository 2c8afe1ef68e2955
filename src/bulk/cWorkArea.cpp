#include "bulk/cWorkArea.h"

#include <algorithm>
#include <new>

namespace {
const size_t FIRST_RECORDS = 4096;  // the area's first allocation, doubled from there
}  // namespace

bool cWorkArea::Grow(size_t count, cBulkStatus& status) {
  const size_t have = mRecords.size() / mRecordSize;
  if (count <= have) return true;
  const size_t records = std::min(mCapacity, std::max({count, FIRST_RECORDS, 2 * have}));
  try {
    mRecords.resize(records * mRecordSize);
  } catch (const std::bad_alloc&) {
    return status.Fail(cBulkStatus::NO_MEMORY, "no memory for the sort area");
  }
  return true;
}

uint8_t* cWorkArea::Append(cBulkStatus& status) {
  if (!Grow(mCount + 1, status)) return nullptr;
  return mRecords.data() + mCount++ * mRecordSize;
}

uint8_t* cWorkArea::ScratchFor(const uint8_t* records, cBulkStatus& status) {
  if (mScratch.size() < mCount * mRecordSize) {
    try {
      mScratch.resize(mRecords.size());
    } catch (const std::bad_alloc&) {
      status.Fail(cBulkStatus::NO_MEMORY, "no memory for the sort area");
      return nullptr;
    }
  }
  return mScratch.data() + (records - mRecords.data());
}
