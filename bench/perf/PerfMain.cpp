// Times Kelvara on one of the side-by-side benchmark's workloads (uniform2d unless told otherwise; coordinates
// of at most 32 bits), in a host's calling order: inserts one by one into a new file, close, reopen read-only,
// then point, small-box (about 10 results) and large-box (about 1000) queries. The points and boxes are the
// benchmark's own, so the figures compare with it.
// Prints the rates, a checksum of every query kind and a hash of the tree file: an optimisation must leave
// both unchanged.
//
// Usage: kelvara_perf [--workload NAME] [--order ORDER] [--n POINTS] [--node-size BYTES (0: the default node size)] [--cache-mib M]
//                     [--rows H] [--per-row N] [--measure on|off] [--timers on|off] [--queries run|only|skip] [--repeat R]
//                     [--point-queries Q] [--small-queries Q] [--large-queries Q] [--dir DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "InsertionOrder.h"
#include "Workload.h"
#include "header/cRTreeHeader.h"
#include "tree/cRTree.h"
#include "kelvara.h"

namespace {

struct cOptions {
  std::string workload = "uniform2d";
  std::string order = "random";  // insertion order of the points
  uint64_t n = 200000;
  int32_t nodeSize = 8192;
  uint64_t cacheMib = 16;
  int32_t rows = 0;  // 0: from the cache budget
  int32_t perRow = 8;
  bool measure = true;
  bool timers = true;  // off: each tree holds its timers, as an index of the index API does
  std::string queries = "run";  // run, only (reuse the file of an earlier run) or skip
  int repeat = 1;
  uint32_t pointQueries = 50000;
  uint32_t smallQueries = 20000;
  uint32_t largeQueries = 1000;
  std::string dir = ".";
};

// The side-by-side benchmark's workload at the probe's size.
bool MakeWorkload(const cOptions& o, Workload& workload) {
  WorkloadRequest request;
  request.name = o.workload;
  request.pointCount = o.n;
  request.pointQueries = o.pointQueries;
  request.smallQueries = o.smallQueries;
  request.largeQueries = o.largeQueries;
  std::string error;
  if (GenerateWorkload(request, workload, error) && ApplyInsertionOrder(o.order, workload, error)) {
    if (workload.WidestBitSize() <= 32) return true;
    error = "the probe takes coordinates of at most 32 bits";
  }
  std::fprintf(stderr, "kelvara_perf: %s\n", error.c_str());
  return false;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SetPoint(kelvara_leafitem* item, const uint64_t* point, uint32_t dimension) {
  for (uint32_t d = 0; d < dimension; d++) {
    f_leafitem_GetTuple_GetValue_SetInt(item, int32_t(d), int32_t(uint32_t(point[d])));
  }
}

// FNV-1a over the file, so that two builds can be shown to write the same bytes.
uint64_t FileHash(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  uint64_t hash = 1469598103934665603ull;
  int c;
  while ((c = std::fgetc(file)) != EOF) hash = (hash ^ uint64_t(uint8_t(c))) * 1099511628211ull;
  std::fclose(file);
  return hash;
}

struct cTally {
  double rate = 0;
  uint64_t results = 0, sum = 0;
};

template <class Query>
cTally RunQueries(uint32_t count, Query query) {
  cTally tally;
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < count; i++) {
    int32_t* values = nullptr;
    const int32_t found = query(i, &values);
    tally.results += uint64_t(found);
    for (int32_t k = 0; k < found; k++) tally.sum += uint32_t(values[k]);
    f_tuples_Delete(values);
  }
  tally.rate = count / Seconds(start);
  return tally;
}

bool ParseOptions(int argc, char** argv, cOptions& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--workload") o.workload = value;
    else if (name == "--order") o.order = value;
    else if (name == "--n") o.n = std::strtoull(value, nullptr, 10);
    else if (name == "--node-size") o.nodeSize = std::atoi(value);
    else if (name == "--cache-mib") o.cacheMib = std::strtoull(value, nullptr, 10);
    else if (name == "--rows") o.rows = std::atoi(value);
    else if (name == "--per-row") o.perRow = std::atoi(value);
    else if (name == "--measure") o.measure = std::string(value) == "on";
    else if (name == "--timers") o.timers = std::string(value) == "on";
    else if (name == "--queries") o.queries = value;
    else if (name == "--repeat") o.repeat = std::atoi(value);
    else if (name == "--point-queries") o.pointQueries = uint32_t(std::atoi(value));
    else if (name == "--small-queries") o.smallQueries = uint32_t(std::atoi(value));
    else if (name == "--large-queries") o.largeQueries = uint32_t(std::atoi(value));
    else if (name == "--dir") o.dir = value;
    else return false;
  }
  return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
  cOptions o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: kelvara_perf [--workload NAME] [--order ORDER] [--n N] [--node-size B] [--cache-mib M] [--rows H] [--per-row N] "
                 "[--measure on|off] [--timers on|off] [--queries run|only|skip] [--repeat R] [--point-queries Q] [--small-queries Q] "
                 "[--large-queries Q] [--dir DIR]\n");
    return 2;
  }
  Workload w;
  if (!MakeWorkload(o, w)) return 2;

  kelvara_header* header = f_header();
  const uint32_t dimension = w.Dimension();
  f_header_CreateSpaceDescriptor(header, int32_t(dimension), 32);
  for (uint32_t d = 0; d < dimension; d++) f_header_GetSpaceDescriptor_SetBitSize(header, int32_t(d), int32_t(w.bitSizes[d]));
  f_header_SetNodeItemSize(header, f_cRTreeItem_GetSize(header));
  f_header_SetLeafNodeItemSize(header, f_cRTreeLeafItem_GetSize(header));
  int32_t nodeSize = o.nodeSize;
  if (nodeSize == 0) {
    nodeSize = f_header_ComputeNodeSize(header);
  } else {
    f_header_SetNodeSize(header, nodeSize);
    f_header_ComputeNodeCapacity(header);
  }
  cRTreeHeader* internal = reinterpret_cast<cRTreeHeader*>(header);
  internal->mMeasureQueryTime = internal->mMeasureQueryCount = o.measure;
  internal->mMeasureCacheTime = internal->mMeasureCacheCount = o.measure;
  // A cache slot holds one node record and takes memory once it holds a node: the budget buys as many
  // leaf slots as it has node sizes (the few inner nodes of a tree take little of their equal share).
  const uint64_t slots = (o.cacheMib << 20) / uint64_t(nodeSize);
  const int32_t rows = o.rows != 0 ? o.rows : int32_t(std::max<uint64_t>(1, slots / uint64_t(o.perRow)));
  const std::string path = o.dir + "/kelvara_perf.kvt";

  kelvara_leafitem* item = f_leafitem(header);
  kelvara_leafitem* low = f_leafitem(header);
  kelvara_leafitem* high = f_leafitem(header);
  std::printf("%s in %s order, n %llu, node size %d, cache H=%d x N=%d, measurement %s, timers %s\n", o.workload.c_str(),
              o.order.c_str(), (unsigned long long)o.n, nodeSize, rows, o.perRow, o.measure ? "on" : "off",
              o.timers ? "running" : "held");
  // A tree of the flat interface is a plain pointer to the tree object.
  auto newTree = [&]() {
    kelvara_tree* made = f_tree(header);
    if (made != nullptr && !o.timers) reinterpret_cast<cRTree*>(made)->HoldTimers();
    return made;
  };
  if (o.queries != "only") {
    kelvara_tree* tree = newTree();
    if (tree == nullptr || !f_tree_Create(tree, path.c_str(), rows, o.perRow)) return 1;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < o.n; i++) {
      SetPoint(item, w.Point(i), dimension);
      if (!f_tree_Insert(tree, item, Workload::Value(i))) return 1;
    }
    f_tree_Close(tree);
    std::printf("inserts/s %.0f  file hash %016llx\n", double(o.n) / Seconds(start),
                (unsigned long long)FileHash(path));
  }
  if (o.queries == "skip") return 0;
  kelvara_tree* tree = newTree();
  if (tree == nullptr || !f_tree_Open(tree, path.c_str(), 1, rows, o.perRow)) return 1;
  for (int r = 0; r < o.repeat; r++) {
    const cTally point = RunQueries(w.PointQueryCount(), [&](uint32_t i, int32_t** values) {
      SetPoint(item, w.QueryPoint(i), dimension);
      return f_tree_Find(tree, item, values);
    });
    auto box = [&](const BoxSet& boxes) {
      return [&](uint32_t i, int32_t** values) {
        SetPoint(low, &boxes.low[dimension * size_t(i)], dimension);
        SetPoint(high, &boxes.high[dimension * size_t(i)], dimension);
        return f_tree_RangeQuery(tree, low, high, values);
      };
    };
    const cTally small = RunQueries(w.smallBoxes.count, box(w.smallBoxes));
    const cTally large = RunQueries(w.largeBoxes.count, box(w.largeBoxes));
    std::printf("point q/s %.0f  small q/s %.0f  large q/s %.0f  results %llu/%llu/%llu  sums %llx/%llx/%llx\n",
                point.rate, small.rate, large.rate, (unsigned long long)point.results,
                (unsigned long long)small.results, (unsigned long long)large.results, (unsigned long long)point.sum,
                (unsigned long long)small.sum, (unsigned long long)large.sum);
  }
  f_tree_Close(tree);
  f_leafitem_delete(item);
  f_leafitem_delete(low);
  f_leafitem_delete(high);
  f_header_delete(header);
  return 0;
}
