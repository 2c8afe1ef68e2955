// The order of fixed-size point records by one coordinate, which lies in each record at a fixed offset as
// `length` bytes, least significant first (the tree's own record form). Sorting is stable, so records
// with equal coordinates keep the order they came in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class cCoordinateOrder {
 public:
  cCoordinateOrder(uint32_t recordSize, uint32_t offset, uint32_t length)
      : mRecordSize(recordSize), mOffset(offset), mLength(length) {}

  // -1, 0 or 1 as the coordinate of record `a` compares with that of record `b`.
  int Compare(const uint8_t* a, const uint8_t* b) const {
    a += mOffset;
    b += mOffset;
    if (mLength <= sizeof(uint64_t)) {
      uint64_t x = 0, y = 0;
      std::memcpy(&x, a, mLength);
      std::memcpy(&y, b, mLength);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    for (uint32_t i = mLength; i-- > 0;) {
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
  }

  // The coordinate of record `from` into record `to`.
  void CopyCoordinate(uint8_t* to, const uint8_t* from) const { std::memcpy(to + mOffset, from + mOffset, mLength); }

  // Sorts the `count` records at `records`; `scratch` holds as many and ends with no defined content.
  void Sort(uint8_t* records, uint8_t* scratch, size_t count) const;

 private:
  // Short ranges: insertion, which moves fewer bytes than the radix passes.
  void InsertionSort(uint8_t* records, uint8_t* scratch, size_t count) const;

  uint32_t mRecordSize;
  uint32_t mOffset;
  uint32_t mLength;
};
