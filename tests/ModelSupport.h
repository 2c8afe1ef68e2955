// The brute-force model that the model tests hold a tree against: every point stored, with its value.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "TreeAlgorithmSupport.h"

typedef std::multimap<tPoint, int32_t> tPointModel;

// `point` lies in the closed box [low, high].
inline bool IsInside(const tPoint& point, const tPoint& low, const tPoint& high) {
  for (uint32_t d = 0; d < point.size(); d++) {
    if (point[d] < low[d] || point[d] > high[d]) return false;
  }
  return true;
}

// The values of the model's points in the box, sorted.
inline std::vector<int32_t> ModelValues(const tPointModel& model, const tPoint& low, const tPoint& high) {
  std::vector<int32_t> values;
  for (const auto& entry : model) {
    if (IsInside(entry.first, low, high)) values.push_back(entry.second);
  }
  std::sort(values.begin(), values.end());
  return values;
}

// The tree answers the box with the model's values, in any order.
inline void ExpectQueryMatches(cTreeOnFile& tree, const tPointModel& model, const tPoint& low, const tPoint& high,
                               const std::string& stage) {
  std::vector<int32_t> found = tree.Query(low, high);
  std::sort(found.begin(), found.end());
  ASSERT_EQ(found, ModelValues(model, low, high)) << stage;
}

// Erases the entries of [from, to) that `matches` takes; how many it erased.
template <class Match>
uint64_t EraseMatching(tPointModel& model, tPointModel::iterator from, tPointModel::iterator to, Match matches) {
  uint64_t erased = 0;
  for (auto it = from; it != to;) {
    if (matches(*it)) {
      it = model.erase(it);
      erased++;
    } else {
      ++it;
    }
  }
  return erased;
}
