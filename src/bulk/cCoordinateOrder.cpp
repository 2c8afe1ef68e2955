#include "bulk/cCoordinateOrder.h"

#include <utility>
#include <vector>

namespace {
const size_t INSERTION_LIMIT = 24;  // below this many records insertion beats the radix passes
const uint32_t BUCKETS = 256;

// One radix pass: every record to the next place of its bucket, by the byte at `digit` in the record.
// `Size` is the record size when it is one of the common ones, so that the copy is a fixed-size move;
// 0 for any other, given in `size`.
template <uint32_t Size>
void Scatter(const uint8_t* from, uint8_t* to, size_t count, uint32_t size, uint32_t digit, size_t* next) {
  const uint32_t stride = Size != 0 ? Size : size;
  for (size_t i = 0; i < count; i++, from += stride) {
    uint8_t* place = to + next[from[digit]]++ * stride;
    if (Size != 0) {
      std::memcpy(place, from, Size);
    } else {
      cCoordinateOrder::CopyRecord(place, from, size);
    }
  }
}

void ScatterAny(const uint8_t* from, uint8_t* to, size_t count, uint32_t size, uint32_t digit, size_t* next) {
  switch (size) {
    case 8: return Scatter<8>(from, to, count, size, digit, next);
    case 12: return Scatter<12>(from, to, count, size, digit, next);
    case 16: return Scatter<16>(from, to, count, size, digit, next);
    case 20: return Scatter<20>(from, to, count, size, digit, next);
    case 24: return Scatter<24>(from, to, count, size, digit, next);
    default: return Scatter<0>(from, to, count, size, digit, next);
  }
}

}  // namespace

void cCoordinateOrder::InsertionSort(uint8_t* records, uint8_t* scratch, size_t count) const {
  uint8_t* held = scratch;  // the record being placed
  for (size_t i = 1; i < count; i++) {
    uint8_t* at = records + i * mRecordSize;
    if (Compare(at - mRecordSize, at) <= 0) continue;
    std::memcpy(held, at, mRecordSize);
    size_t j = i;
    while (j > 0 && Compare(records + (j - 1) * mRecordSize, held) > 0) j--;
    std::memmove(records + (j + 1) * mRecordSize, records + j * mRecordSize, (i - j) * mRecordSize);
    std::memcpy(records + j * mRecordSize, held, mRecordSize);
  }
}

// Least significant byte first; each pass is stable, so the whole is. A byte that all records share
// costs its counting sweep only.
void cCoordinateOrder::Sort(uint8_t* records, uint8_t* scratch, size_t count) const {
  if (count < 2) return;
  if (count < INSERTION_LIMIT) {
    InsertionSort(records, scratch, count);
    return;
  }
  std::vector<size_t> counts(static_cast<size_t>(mLength) * BUCKETS, 0);
  for (size_t i = 0; i < count; i++) {
    const uint8_t* coordinate = records + i * mRecordSize + mOffset;
    for (uint32_t b = 0; b < mLength; b++) counts[b * BUCKETS + coordinate[b]]++;
  }
  uint8_t* source = records;
  uint8_t* target = scratch;
  for (uint32_t b = 0; b < mLength; b++) {
    size_t* bucket = &counts[b * BUCKETS];
    if (bucket[source[mOffset + b]] == count) continue;
    size_t start = 0;
    for (uint32_t k = 0; k < BUCKETS; k++) {
      const size_t here = bucket[k];
      bucket[k] = start;
      start += here;
    }
    ScatterAny(source, target, count, mRecordSize, mOffset + b, bucket);
    std::swap(source, target);
  }
  if (source != records) std::memcpy(records, source, count * mRecordSize);
}
