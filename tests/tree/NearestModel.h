// A brute-force model of the nearest-neighbour query over points of up to 64 bits per coordinate: every
// distance computed in base-2^16 limbs (a different arithmetic from the library's), every item sorted by
// distance, coordinates and value.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <tuple>
#include <vector>

#include "common/cDistanceMetric.h"

namespace nearest_model {

typedef std::vector<uint64_t> tPoint;

// An exact distance as base-2^16 limbs, least significant first, in a fixed number of limbs.
struct cModelDistance {
  static const size_t LIMBS = 12;  // 192 bits: any distance of at most 4 coordinates of 64 bits
  std::array<uint64_t, LIMBS> mLimbs{};

  void Normalise() {
    uint64_t carry = 0;
    for (uint64_t& limb : mLimbs) {
      limb += carry;
      carry = limb >> 16;
      limb &= 0xFFFF;
    }
  }
  bool operator<(const cModelDistance& other) const {
    return std::lexicographical_compare(mLimbs.rbegin(), mLimbs.rend(), other.mLimbs.rbegin(), other.mLimbs.rend());
  }
  bool operator==(const cModelDistance& other) const { return mLimbs == other.mLimbs; }
  // The little-endian 32-bit words of the distance, `count` of them.
  std::vector<uint32_t> Words(size_t count) const {
    std::vector<uint32_t> words(count, 0);
    for (size_t i = 0; i < LIMBS; i++) {
      if (i / 2 < count) words[i / 2] |= static_cast<uint32_t>(mLimbs[i] << (16 * (i % 2)));
    }
    return words;
  }
};

inline cModelDistance Distance(eDistanceMetric metric, const tPoint& a, const tPoint& b) {
  cModelDistance distance;
  for (size_t d = 0; d < a.size(); d++) {
    const uint64_t gap = a[d] > b[d] ? a[d] - b[d] : b[d] - a[d];
    uint64_t limbs[4];
    for (int i = 0; i < 4; i++) limbs[i] = gap >> (16 * i) & 0xFFFF;
    if (metric == eDistanceMetric::SQUARED_EUCLIDEAN) {
      for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) distance.mLimbs[i + j] += limbs[i] * limbs[j];
      }
    } else if (metric == eDistanceMetric::MANHATTAN) {
      for (int i = 0; i < 4; i++) distance.mLimbs[i] += limbs[i];
    } else {
      cModelDistance single;
      for (int i = 0; i < 4; i++) single.mLimbs[i] = limbs[i];
      if (distance < single) distance = single;
    }
    distance.Normalise();
  }
  return distance;
}

struct cModelItem {
  tPoint mPoint;
  int32_t mValue;
  cModelDistance mDistance;
};

// Every item, nearest to `point` first, then by coordinates, then by value.
inline std::vector<cModelItem> Sorted(const std::vector<std::pair<tPoint, int32_t>>& items, eDistanceMetric metric,
                                      const tPoint& point) {
  std::vector<cModelItem> all;
  for (const auto& item : items) all.push_back({item.first, item.second, Distance(metric, point, item.first)});
  std::sort(all.begin(), all.end(), [](const cModelItem& a, const cModelItem& b) {
    return std::tie(a.mDistance, a.mPoint, a.mValue) < std::tie(b.mDistance, b.mPoint, b.mValue);
  });
  return all;
}

// The answer as the library must give it, from the sorted items: at most `count` items, more when
// `withTies` takes those tied with the last; none beyond `maxDistance` when given.
inline std::vector<cModelItem> Select(const std::vector<cModelItem>& sorted, uint64_t count, bool withTies,
                                      const cModelDistance* maxDistance) {
  size_t within = 0;
  while (within < sorted.size() && (maxDistance == nullptr || !(*maxDistance < sorted[within].mDistance))) within++;
  size_t keep = std::min<uint64_t>(count, within);
  while (withTies && keep > 0 && keep < within && sorted[keep].mDistance == sorted[keep - 1].mDistance) keep++;
  return std::vector<cModelItem>(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(keep));
}

}  // namespace nearest_model
