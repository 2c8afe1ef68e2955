// The delete workload: builds the index, reopens it and reads it whole once (so that a cache large enough
// holds it), deletes a share of its points in a random order (the same for every library) in one run that
// ends with the index closed, then queries what is left, and for comparison builds an index of the
// remaining points alone and runs the same queries on it. Prints one JSON result line.
#pragma once

#include <cstdint>
#include <string>

#include "BenchIndex.h"

struct DeleteRequest {
  uint32_t percent = 0;  // of the points, deleted
  uint64_t limit = 0;    // deletes at most, for a library too slow for the whole share (0: no limit)
  uint64_t seed = 0;     // of the delete order
};

int RunDeletes(const Workload& workload, BenchIndex& index, const std::string& path, const DeleteRequest& request,
               uint32_t verifySample);
