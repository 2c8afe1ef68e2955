// The distances a nearest-neighbour query orders by, all exact integers: the squared Euclidean distance (the
// default; squaring keeps it an integer and orders as the Euclidean one does), the Manhattan distance and the
// Chebyshev distance.
#pragma once

#include <cstdint>

#include "common/cSpaceDescriptor.h"

enum class eDistanceMetric : uint8_t { SQUARED_EUCLIDEAN, MANHATTAN, CHEBYSHEV };

class cDistanceMetric {
 public:
  // Bits that hold the largest distance between two points of `space` under `metric`.
  static uint32_t DistanceBits(eDistanceMetric metric, const cSpaceDescriptor& space) {
    uint32_t widest = 0;
    for (uint32_t d = 0; d < space.GetDimension(); d++) {
      const int32_t bits = space.GetBitSize(d);
      if (bits > 0 && static_cast<uint32_t>(bits) > widest) widest = static_cast<uint32_t>(bits);
    }
    // A sum of D terms below 2^t lies below 2^(t + ceil(log2 D)).
    uint32_t sumBits = 0;
    while (sumBits < 32 && (uint64_t{1} << sumBits) < space.GetDimension()) sumBits++;
    switch (metric) {
      case eDistanceMetric::MANHATTAN:
        return widest + sumBits;
      case eDistanceMetric::CHEBYSHEV:
        return widest;
      case eDistanceMetric::SQUARED_EUCLIDEAN:
        break;
    }
    return 2 * widest + sumBits;
  }
  // The widest coordinate of `space`, in bits.
  static uint32_t WidestCoordinate(const cSpaceDescriptor& space) {
    return DistanceBits(eDistanceMetric::CHEBYSHEV, space);
  }
};
