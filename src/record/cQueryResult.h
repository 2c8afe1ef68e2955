// The tree's growable buffer of query results: copies of the leaf item records (point, then value) a query
// found, in the order found. Built once with room for 15000 results; it only grows, doubling. Records rather
// than item objects, so that a result takes the bytes of its point and value and nothing more.
#pragma once

#include <cstdint>
#include <memory>

#include "header/cRTreeHeader.h"
#include "node/cRTreeLeafItem.h"

class cQueryResult {
 public:
  static const uint32_t DEFAULT_CAPACITY = 15000;
  static constexpr bool TAKES_EVERY_RECORD = true;  // a sink of the record scans, as cRecordSink is

  // -1 means DEFAULT_CAPACITY.
  explicit cQueryResult(int32_t capacity = -1);
  cQueryResult(const cQueryResult&) = delete;
  cQueryResult& operator=(const cQueryResult&) = delete;

  // Sizes the records for the header's space; a new record size drops the results held.
  void Resize(const cRTreeHeader* header);
  // Appends a copy of a leaf item record of the sized space; a full buffer doubles first, keeping the earlier
  // results in order.
  void Add(const uint8_t* record);
  uint32_t GetCount() const { return mCount; }
  // `order` must be below the count.
  int32_t GetValue(uint32_t order) const;
  // Reads result `order` into `item`, which belongs to the sized space; false when `order` is not below the
  // count.
  bool GetItem(uint32_t order, cRTreeLeafItem& item) const;
  void Clear() { mCount = 0; }
  uint32_t GetCapacity() const { return mCapacity; }
  uint32_t GetRecordSize() const { return mRecordSize; }

 private:
  const uint8_t* Record(uint32_t order) const { return mRecords.get() + static_cast<size_t>(order) * mRecordSize; }

  std::unique_ptr<uint8_t[]> mRecords;  // mCapacity records of mRecordSize bytes
  uint32_t mCapacity;
  uint32_t mCount;
  uint32_t mRecordSize;
};
