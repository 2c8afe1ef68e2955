/*
 * Keeps query results in one heap array whose items are reused: Clear only resets the count, and
 * Add overwrites the next item.
 */
#include "cQueryResult.h"

#include <memory>

cQueryResult::cQueryResult(int32_t capacity)
    : mResultItems(nullptr), mCapacity(capacity == -1 ? DEFAULT_CAPACITY : static_cast<uint32_t>(capacity)), mCount(0) {
  mResultItems = new cRTreeLeafItem[mCapacity];
}

cQueryResult::~cQueryResult() { delete[] mResultItems; }

void cQueryResult::Resize(const cRTreeHeader* header) {
  // Without capacity there is no first item whose size could be compared.
  if (mCapacity == 0 || mResultItems[0].GetSize() == header->mLeafNodeItemSize) return;
  for (uint32_t i = 0; i < mCapacity; i++) mResultItems[i].Resize(header);
}

// The buffer stays as it was when growing runs out of memory.
void cQueryResult::Add(const cRTreeLeafItem& item) {
  if (mCount == mCapacity) {
    // Doubling 0 would give no room, so the capacities run 0, 1, 2, 4.
    const uint32_t capacity = mCapacity == 0 ? 1 : 2 * mCapacity;
    // Owns the new array until the copying is done, so an exception frees it.
    std::unique_ptr<cRTreeLeafItem[]> grown(new cRTreeLeafItem[capacity]);
    for (uint32_t i = 0; i < mCount; i++) grown[i] = mResultItems[i];
    delete[] mResultItems;
    mResultItems = grown.release();
    mCapacity = capacity;
  }
  cRTreeLeafItem& result = mResultItems[mCount];
  result.SetTuple(item.GetTuple());
  result.mData = item.mData;
  mCount++;
}

const cRTreeLeafItem* cQueryResult::GetItem(uint32_t order) const {
  return order < mCount ? &mResultItems[order] : nullptr;
}
