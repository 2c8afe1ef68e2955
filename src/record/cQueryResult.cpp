/*
 * Keeps fixed-size records back to back in one array: Resize sets the record size and allocates,
 * so it must come before the first Add, and writing and reading both find a record at its position
 * times that size.
 */
#include "record/cQueryResult.h"

#include <cstring>

#include "common/cAssert.h"
#include "stream/cRecordStream.h"

cQueryResult::cQueryResult(int32_t capacity)
    : mCapacity(capacity == -1 ? DEFAULT_CAPACITY : static_cast<uint32_t>(capacity)), mCount(0), mRecordSize(0) {}

void cQueryResult::Resize(const cRTreeHeader* header) {
  const uint32_t size = cRTreeLeafItem::GetSize(header);
  // An unchanged size keeps the results too, so emptying the buffer then takes a call of Clear.
  if (size == mRecordSize) return;
  // Left uninitialised: a page of the buffer takes memory only once a result is written into it.
  mRecords.reset(new uint8_t[static_cast<size_t>(mCapacity) * size]);
  mRecordSize = size;
  mCount = 0;
}

// The buffer stays as it was when growing runs out of memory.
void cQueryResult::Add(const uint8_t* record) {
  if (mCount == mCapacity) {
    // Doubling 0 would leave no room for the record, so an empty capacity becomes 1.
    const uint32_t capacity = mCapacity == 0 ? 1 : 2 * mCapacity;
    std::unique_ptr<uint8_t[]> grown(new uint8_t[static_cast<size_t>(capacity) * mRecordSize]);
    std::memcpy(grown.get(), mRecords.get(), static_cast<size_t>(mCount) * mRecordSize);
    mRecords = std::move(grown);
    mCapacity = capacity;
  }
  std::memcpy(mRecords.get() + static_cast<size_t>(mCount) * mRecordSize, record, mRecordSize);
  mCount++;
}

int32_t cQueryResult::GetValue(uint32_t order) const {
  KELVARA_ASSERT(order < mCount, "order < mCount", "cQueryResult");
  int32_t value;
  // The value ends the record: with records of 12 bytes it starts at byte 8. Copying bytes needs
  // no alignment.
  std::memcpy(&value, Record(order) + mRecordSize - sizeof value, sizeof value);
  return value;
}

bool cQueryResult::GetItem(uint32_t order, cRTreeLeafItem& item) const {
  if (order >= mCount) return false;
  cRecordStream stream(const_cast<uint8_t*>(Record(order)), mRecordSize, mRecordSize);
  return item.ReadFrom(stream);
}
