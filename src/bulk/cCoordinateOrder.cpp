#include "bulk/cCoordinateOrder.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {
const size_t INSERTION_LIMIT = 24;  // below this many records insertion beats the radix passes
const size_t SHARED_LEAST = 1u << 16;  // records each thread of a shared sort takes at least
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

// Adds each record's coordinate bytes to their bucket counts, one row of BUCKETS per byte; `Length` is the
// coordinate's length when it is at most 8 bytes, so that the bytes' loop unrolls, and 0 for any other.
template <uint32_t Length>
void CountBytes(const uint8_t* coordinate, size_t count, uint32_t stride, uint32_t length, size_t* counts) {
  const uint32_t bytes = Length != 0 ? Length : length;
  for (size_t i = 0; i < count; i++, coordinate += stride) {
    for (uint32_t b = 0; b < bytes; b++) counts[b * BUCKETS + coordinate[b]]++;
  }
}

void CountAny(const uint8_t* coordinate, size_t count, uint32_t stride, uint32_t length, size_t* counts) {
  switch (length) {
    case 1: return CountBytes<1>(coordinate, count, stride, length, counts);
    case 2: return CountBytes<2>(coordinate, count, stride, length, counts);
    case 3: return CountBytes<3>(coordinate, count, stride, length, counts);
    case 4: return CountBytes<4>(coordinate, count, stride, length, counts);
    case 5: return CountBytes<5>(coordinate, count, stride, length, counts);
    case 8: return CountBytes<8>(coordinate, count, stride, length, counts);
    default: return CountBytes<0>(coordinate, count, stride, length, counts);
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

void cCoordinateOrder::Sort(uint8_t* records, uint8_t* scratch, size_t count, const cThreadTeam& team) const {
  if (count < 2) return;
  if (count < INSERTION_LIMIT) {
    InsertionSort(records, scratch, count);
    return;
  }
  const size_t parts = std::min<size_t>(team.GetSize(), count / SHARED_LEAST);
  if (parts > 1) {
    SortShared(records, scratch, count, team, parts);
  } else {
    SortAlone(records, scratch, count);
  }
}

// Least significant byte first; each pass is stable, so the whole is. A byte that all records share
// costs its counting sweep only.
void cCoordinateOrder::SortAlone(uint8_t* records, uint8_t* scratch, size_t count) const {
  std::vector<size_t> counts(static_cast<size_t>(mLength) * BUCKETS, 0);
  CountAny(records + mOffset, count, mRecordSize, mLength, counts.data());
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

// The highest byte that the records do not all share splits them on every thread: each share's records
// of one byte value go after those of the shares before it, so the split is stable. Then each byte value's
// records are sorted by the bytes below, each value on a thread alone (the values share out the work
// however slow a thread is). Stable split and stable sorts give the order one thread gives.
void cCoordinateOrder::SortShared(uint8_t* records, uint8_t* scratch, size_t count, const cThreadTeam& team,
                                  size_t parts) const {
  auto first = [&](size_t part) { return count / parts * part + std::min(part, count % parts); };
  const size_t perPart = static_cast<size_t>(mLength) * BUCKETS;
  std::vector<size_t> counts(parts * perPart, 0);
  team.ForEach(parts, [&](size_t part) {
    CountAny(records + first(part) * mRecordSize + mOffset, first(part + 1) - first(part), mRecordSize, mLength,
             &counts[part * perPart]);
  });
  uint32_t split = mLength;
  for (uint32_t b = mLength; b-- > 0 && split == mLength;) {
    size_t shared = 0;
    for (size_t part = 0; part < parts; part++) shared += counts[part * perPart + b * BUCKETS + records[mOffset + b]];
    if (shared != count) split = b;
  }
  if (split == mLength) return;  // every record has the same coordinate: the order they came in stands
  std::vector<size_t> next(parts * BUCKETS), valueStart(BUCKETS + 1, count);
  size_t start = 0;
  for (uint32_t k = 0; k < BUCKETS; k++) {
    valueStart[k] = start;
    for (size_t part = 0; part < parts; part++) {
      next[part * BUCKETS + k] = start;
      start += counts[part * perPart + split * BUCKETS + k];
    }
  }
  team.ForEach(parts, [&](size_t part) {
    ScatterAny(records + first(part) * mRecordSize, scratch, first(part + 1) - first(part), mRecordSize,
               mOffset + split, &next[part * BUCKETS]);
  });
  const cCoordinateOrder below(mRecordSize, mOffset, split);
  const cThreadTeam alone(1);
  team.ForEach(BUCKETS, [&](size_t value) {
    const size_t at = valueStart[value] * mRecordSize, bytes = (valueStart[value + 1] - valueStart[value]) * mRecordSize;
    if (split != 0) below.Sort(scratch + at, records + at, bytes / mRecordSize, alone);
    if (bytes != 0) std::memcpy(records + at, scratch + at, bytes);
  });
}
