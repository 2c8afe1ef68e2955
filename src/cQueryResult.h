// The tree's growable buffer of query results: copies of the leaf items a query found, in the order found.
// Built once with room for 15000 results; it only grows, doubling.
#pragma once

#include <cstdint>

#include "cRTreeHeader.h"
#include "cRTreeLeafItem.h"

class cQueryResult {
 public:
  static const uint32_t DEFAULT_CAPACITY = 15000;

  // -1 means DEFAULT_CAPACITY.
  explicit cQueryResult(int32_t capacity = -1);
  cQueryResult(const cQueryResult&) = delete;
  cQueryResult& operator=(const cQueryResult&) = delete;
  ~cQueryResult();

  // Rebinds the items when their record size differs from the header's leaf item size.
  void Resize(const cRTreeHeader* header);
  // Appends a copy of the point and value; a full buffer doubles first, keeping the earlier results in order.
  void Add(const cRTreeLeafItem& item);
  uint32_t GetCount() const { return mCount; }
  // Null when `order` is not below the count.
  const cRTreeLeafItem* GetItem(uint32_t order) const;
  void Clear() { mCount = 0; }
  uint32_t GetCapacity() const { return mCapacity; }

 private:
  cRTreeLeafItem* mResultItems;
  uint32_t mCapacity;
  uint32_t mCount;
};
