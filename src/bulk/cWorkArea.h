// The memory a bulk build sorts in: point records back to back, and a scratch area of the same size for
// the sort's passes. Both are reserved whole when first needed but left untouched, so that the system
// gives them pages only as records arrive; a reservation the system refuses is halved until it succeeds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bulk/cBulkStatus.h"

class cWorkArea {
 public:
  // `least` records must fit in the end, or the area is out of memory.
  cWorkArea(uint32_t recordSize, size_t capacity, size_t least)
      : mRecordSize(recordSize), mCapacity(capacity), mLeast(least) {}

  uint32_t GetRecordSize() const { return mRecordSize; }
  // Records the area holds at most.
  size_t GetCapacity() const { return mCapacity; }
  size_t GetCount() const { return mCount; }
  bool IsFull() const { return mCount == mCapacity; }
  uint8_t* GetRecords() { return mRecords.get(); }
  // Room for up to `wanted` more records, `got` of them (at least one); null (NO_MEMORY in `status`) when
  // the memory cannot be had. Not when full.
  uint8_t* Append(size_t wanted, size_t& got, cBulkStatus& status) {
    if (mRecords == nullptr && !Reserve(status)) return nullptr;
    got = std::min(wanted, mCapacity - mCount);
    uint8_t* room = mRecords.get() + mCount * mRecordSize;
    mCount += got;
    return room;
  }
  // Takes `count` records (at most the capacity, which may have shrunk) from the source of `take`, which copies one to its argument.
  template <class Take>
  bool Load(size_t count, Take take, cBulkStatus& status);
  // The scratch bytes that mirror `records` in the reserved area.
  uint8_t* ScratchFor(const uint8_t* records) { return mScratch.get() + (records - mRecords.get()); }
  void Clear() { mCount = 0; }

 private:
  // Reserves the records' memory, lowering the capacity while the system refuses it.
  bool Reserve(cBulkStatus& status);

  uint32_t mRecordSize;
  size_t mCapacity;
  size_t mLeast;
  size_t mCount = 0;
  std::unique_ptr<uint8_t[]> mRecords;  // mCapacity records once reserved
  std::unique_ptr<uint8_t[]> mScratch;
};

template <class Take>
bool cWorkArea::Load(size_t count, Take take, cBulkStatus& status) {
  mCount = 0;
  if (!Reserve(status)) return false;
  for (size_t i = 0; i < count; i++) {
    if (!take(mRecords.get() + i * mRecordSize)) return false;
  }
  mCount = count;
  return true;
}
