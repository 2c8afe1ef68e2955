// What a host chose for a nearest-neighbour query; kv_nearest_options is this at the C boundary. The metric
// stays as the host gave it until a query checks it.
#pragma once

#include <cstdint>
#include <vector>

#include "kelvara_index.h"
#include "tree/cNearestQuery.h"

struct kv_nearest_options {
  uint64_t mCount = 1;
  int32_t mMetric = KV_SQUARED_EUCLIDEAN;
  bool mWithTies = false;
  bool mHasMaxDistance = false;
  std::vector<uint8_t> mMaxDistance;  // least significant byte first
  bool mLostMaxDistance = false;      // memory ran out for the largest distance: queries fail
};
