// What the index API suites share: statuses taken apart, and a small tree of known points.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kelvara_index.h"

// A status's code, message and system code; the status is released.
struct cTakenStatus {
  kv_code mCode;
  std::string mMessage;
  int mSystemError = 0;
};

inline cTakenStatus Take(kv_status* status) {
  cTakenStatus taken{kv_status_code(status), kv_status_message(status), kv_status_system_error(status)};
  kv_status_free(status);
  return taken;
}

// One result of a query: the point's words and the value.
typedef std::pair<std::vector<uint64_t>, int32_t> tResult;

// Appends every result to a std::vector<tResult> behind `context`; the dimension rides in front of it.
struct cCollector {
  uint32_t mDimension;
  std::vector<tResult> mResults;
  static int Visit(void* context, const uint64_t* point, int32_t value) {
    cCollector& self = *static_cast<cCollector*>(context);
    self.mResults.emplace_back(std::vector<uint64_t>(point, point + self.mDimension), value);
    return 0;
  }
};

// Every result of the box, in the order given; fails the test on a status.
std::vector<tResult> QueryAll(kv_index* index, const std::vector<uint64_t>& low, const std::vector<uint64_t>& high);

// A 2-D 16-bit index at `path` holding point (i % 61, i % 47) with value i for i below `count`, created with a
// small node size so that it has several levels.
kv_index* SmallIndex(const std::string& path, uint32_t count);

// Closes `index`, then overwrites the item count word of node slot `node` of its file at `path` with one no
// node has.
void DamageNode(const std::string& path, kv_index* index, uint32_t node);
