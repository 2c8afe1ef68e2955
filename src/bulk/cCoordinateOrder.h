// The order of fixed-size point records by one coordinate, which lies in each record at a fixed offset as
// `length` bytes, least significant first (the tree's own record form). Sorting is stable, so records
// with equal coordinates keep the order they came in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bulk/cThreadTeam.h"

class cCoordinateOrder {
 public:
  cCoordinateOrder(uint32_t recordSize, uint32_t offset, uint32_t length)
      : mRecordSize(recordSize), mOffset(offset), mLength(length) {}

  // -1, 0 or 1 as the coordinate of record `a` compares with that of record `b`.
  int Compare(const uint8_t* a, const uint8_t* b) const {
    a += mOffset;
    b += mOffset;
    if (mLength <= sizeof(uint64_t)) {
      const uint64_t x = Load(a, mLength), y = Load(b, mLength);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    for (uint32_t i = mLength; i-- > 0;) {
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
  }

  // The value of a coordinate of at most 8 bytes; fixed-size loads, so no library call.
  static uint64_t Load(const uint8_t* at, uint32_t length) {
    uint64_t value = 0;
    switch (length) {
      case 8: std::memcpy(&value, at, 8); break;
      case 7: std::memcpy(&value, at, 7); break;
      case 6: std::memcpy(&value, at, 6); break;
      case 5: std::memcpy(&value, at, 5); break;
      case 4: std::memcpy(&value, at, 4); break;
      case 3: std::memcpy(&value, at, 3); break;
      case 2: std::memcpy(&value, at, 2); break;
      default: std::memcpy(&value, at, 1); break;
    }
    return value;
  }
  // Stores the low `length` (at most 8) bytes of `value` at `at`, as Load reads them.
  static void Store(uint8_t* at, uint64_t value, uint32_t length) {
    switch (length) {
      case 8: std::memcpy(at, &value, 8); break;
      case 7: std::memcpy(at, &value, 7); break;
      case 6: std::memcpy(at, &value, 6); break;
      case 5: std::memcpy(at, &value, 5); break;
      case 4: std::memcpy(at, &value, 4); break;
      case 3: std::memcpy(at, &value, 3); break;
      case 2: std::memcpy(at, &value, 2); break;
      default: std::memcpy(at, &value, 1); break;
    }
  }
  // Copies a record of `size` bytes in words, which beats a library call for the few bytes of a point.
  static void CopyRecord(uint8_t* to, const uint8_t* from, uint32_t size) {
    for (; size >= 8; size -= 8, to += 8, from += 8) std::memcpy(to, from, 8);
    if (size >= 4) {
      std::memcpy(to, from, 4);
      size -= 4, to += 4, from += 4;
    }
    for (; size > 0; size--) *to++ = *from++;
  }

  // The coordinate of a record, of at most 8 bytes, as a number; and back into a record.
  uint64_t LoadFrom(const uint8_t* record) const { return Load(record + mOffset, mLength); }
  void StoreInto(uint8_t* record, uint64_t value) const { Store(record + mOffset, value, mLength); }

  // The coordinate of record `from` into record `to`.
  void CopyCoordinate(uint8_t* to, const uint8_t* from) const { std::memcpy(to + mOffset, from + mOffset, mLength); }

  // Sorts the `count` records at `records`; `scratch` holds as many and ends with no defined content. A
  // large range is sorted by every thread of `team`, into the order one thread gives.
  void Sort(uint8_t* records, uint8_t* scratch, size_t count, const cThreadTeam& team) const;

 private:
  // The radix passes on one thread, and on `parts` threads, each counting and moving a share of the records.
  void SortAlone(uint8_t* records, uint8_t* scratch, size_t count) const;
  void SortShared(uint8_t* records, uint8_t* scratch, size_t count, const cThreadTeam& team, size_t parts) const;
  // Short ranges: insertion, which moves fewer bytes than the radix passes.
  void InsertionSort(uint8_t* records, uint8_t* scratch, size_t count) const;

  uint32_t mRecordSize;
  uint32_t mOffset;
  uint32_t mLength;
};
