#include "algorithm/cChoiceCompanion.h"

#include <cstring>

uint64_t cChoiceCompanion::WordCount(uint32_t dimension, uint32_t capacity) {
  const uint64_t runs = (static_cast<uint64_t>(capacity) + RUN_LENGTH - 1) / RUN_LENGTH;
  return 2ull * dimension * capacity + runs * dimension * BOUNDS;
}

void cChoiceCompanion::Attach(uint32_t* words, uint32_t dimension, uint32_t capacity, const double* range) {
  mCorners = words;
  mBounds = words + 2ull * dimension * capacity;
  mRange = range;
  mDimension = dimension;
  mCapacity = capacity;
  mCount = 0;
  mIndex = -1;
}

void cChoiceCompanion::Build(int32_t index, uint64_t stamp, uint32_t count, const uint8_t* corners) {
  mCount = count;
  std::memcpy(mCorners, corners, sizeof(uint32_t) * 2 * mDimension * count);
  Settle(index, stamp);
}

void cChoiceCompanion::Settle(int32_t index, uint64_t stamp) {
  for (uint32_t r = 0; r < RunCount(); r++) BoundRun(r);
  mIndex = index;
  mStamp = stamp;
}

void cChoiceCompanion::Widen(uint32_t j, const uint32_t* low, const uint32_t* high, uint64_t stamp) {
  // A lower low corner and a higher high one keep every other bound a bound: the highest low corner is
  // still at least this one, the lowest high corner and the smallest extent still at most its own.
  const uint32_t r = j / RUN_LENGTH;
  for (uint32_t d = 0; d < mDimension; d++) {
    mCorners[Word(j, 0, d)] = low[d];
    mCorners[Word(j, 1, d)] = high[d];
    if (low[d] < Bound(r, d, LOWEST_LOW)) Bound(r, d, LOWEST_LOW) = low[d];
    if (high[d] > Bound(r, d, HIGHEST_HIGH)) Bound(r, d, HIGHEST_HIGH) = high[d];
  }
  mStamp = stamp;
}

void cChoiceCompanion::BoundRun(uint32_t r) {
  for (uint32_t d = 0; d < mDimension; d++) {
    uint32_t lowestLow = 0xFFFFFFFFu, highestLow = 0, lowestHigh = 0xFFFFFFFFu, highestHigh = 0;
    uint32_t smallestExtent = 0xFFFFFFFFu;
    for (uint32_t k = RunStart(r); k < RunEnd(r); k++) {
      const uint32_t low = Low(k, d), high = High(k, d);
      lowestLow = low < lowestLow ? low : lowestLow;
      highestLow = low > highestLow ? low : highestLow;
      lowestHigh = high < lowestHigh ? high : lowestHigh;
      highestHigh = high > highestHigh ? high : highestHigh;
      // high - low + 1 wraps to 0 only for a box over a coordinate's whole 2^32, where no bound is taken.
      const uint32_t extent = high - low + 1u;
      smallestExtent = extent < smallestExtent ? extent : smallestExtent;
    }
    Bound(r, d, LOWEST_LOW) = lowestLow;
    Bound(r, d, HIGHEST_LOW) = highestLow;
    Bound(r, d, LOWEST_HIGH) = lowestHigh;
    Bound(r, d, HIGHEST_HIGH) = highestHigh;
    Bound(r, d, SMALLEST_EXTENT) = smallestExtent;
  }
}

uint32_t cChoiceCompanion::FirstHolding(const uint32_t* point) const {
  switch (mDimension) {
    case 2:
      return FirstHolding<2>(point);
    case 3:
      return FirstHolding<3>(point);
    case 4:
      return FirstHolding<4>(point);
    default:
      return FirstHolding<0>(point);
  }
}
