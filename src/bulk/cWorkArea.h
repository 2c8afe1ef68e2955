// The memory a bulk build sorts in: point records back to back, and a scratch area of the same size for
// the sort's passes. It grows as records arrive, up to a capacity that the memory budget sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bulk/cBulkStatus.h"

class cWorkArea {
 public:
  cWorkArea(uint32_t recordSize, size_t capacity) : mRecordSize(recordSize), mCapacity(capacity) {}

  uint32_t GetRecordSize() const { return mRecordSize; }
  // Records the area holds at most.
  size_t GetCapacity() const { return mCapacity; }
  size_t GetCount() const { return mCount; }
  bool IsFull() const { return mCount == mCapacity; }
  uint8_t* GetRecords() { return mRecords.data(); }
  // Room for one more record; null (NO_MEMORY in `status`) when the memory cannot be had. Not when full.
  uint8_t* Append(cBulkStatus& status);
  // Takes `count` records (at most the capacity) from the source of `take`, which copies one to its argument.
  template <class Take>
  bool Load(size_t count, Take take, cBulkStatus& status);
  // The scratch bytes that mirror `records` in the area, sized for what the area holds.
  uint8_t* ScratchFor(const uint8_t* records, cBulkStatus& status);
  void Clear() { mCount = 0; }

 private:
  bool Grow(size_t count, cBulkStatus& status);

  uint32_t mRecordSize;
  size_t mCapacity;
  size_t mCount = 0;
  std::vector<uint8_t> mRecords;
  std::vector<uint8_t> mScratch;
};

template <class Take>
bool cWorkArea::Load(size_t count, Take take, cBulkStatus& status) {
  mCount = 0;
  if (!Grow(count, status)) return false;
  for (size_t i = 0; i < count; i++) {
    if (!take(mRecords.data() + i * mRecordSize)) return false;
  }
  mCount = count;
  return true;
}
