// kelvara info and kelvara stats: the library's tree statistics report, and its cache report after a
// sample of point queries.
#include <chrono>
#include <cstdio>

#include "Commands.h"
#include "tree/cRTree.h"
#include "cRandom.h"
#include "cTreeWalker.h"

namespace {

int RunInfo(const cArguments& arguments);
int RunStats(const cArguments& arguments);

const uint32_t SAMPLE_QUERIES = 1000;
const uint64_t SAMPLE_SEED = 1971;

}  // namespace

const cCommand INFO_COMMAND = {
    "info", "print the tree statistics report",
    "Usage: kelvara info FILE\n"
    "Prints the tree statistics report of FILE (opened read-only): height, capacities, item and node\n"
    "counts, utilisation, node and item sizes, cache geometry and space.\n\n" READ_CACHE_HELP,
    {CACHE_OPTION},
    RunInfo};

const cCommand STATS_COMMAND = {
    "stats", "print the cache report after a sample of point queries",
    "Usage: kelvara stats FILE\n"
    "Asks 1000 point queries at random points inside the root's box of FILE (opened read-only; the same\n"
    "points every time), then prints the node cache report.\n\n" READ_CACHE_HELP,
    {CACHE_OPTION},
    RunStats};

namespace {

int RunInfo(const cArguments& arguments) {
  std::string error;
  if (!CountPositionals(arguments, 1, 1, error)) {
    return Report(INFO_COMMAND, error + " (see 'kelvara info --help')", EXIT_USAGE);
  }
  cToolTree tree;
  const int status = OpenForReading(INFO_COMMAND, arguments, tree);
  if (status != EXIT_OK) return status;
  std::fflush(stdout);
  tree.PrintInfo();
  return EXIT_OK;
}

// The root's box: the union of the boxes of the root's entries.
class cRootBox : public cTreeWalker::cVisitor {
 public:
  void VisitBox(uint32_t, const cTuple& low, const cTuple& high) override {
    for (uint32_t i = 0; i < low.GetDimension(); i++) {
      const cCoordinate lowCoordinate = ToCoordinate(low.GetValue(i)), highCoordinate = ToCoordinate(high.GetValue(i));
      if (mLow.size() <= i) {
        mLow.push_back(lowCoordinate);
        mHigh.push_back(highCoordinate);
      }
      if (lowCoordinate < mLow[i]) mLow[i] = lowCoordinate;
      if (mHigh[i] < highCoordinate) mHigh[i] = highCoordinate;
    }
  }
  void VisitPoint(const cTuple&, int32_t) override {}

  tPoint mLow, mHigh;  // empty when the root has no entries
};

int RunStats(const cArguments& arguments) {
  std::string error;
  if (!CountPositionals(arguments, 1, 1, error)) {
    return Report(STATS_COMMAND, error + " (see 'kelvara stats --help')", EXIT_USAGE);
  }
  cToolTree tree;
  const int status = OpenForReading(STATS_COMMAND, arguments, tree);
  if (status != EXIT_OK) return status;
  cRootBox root;
  if (!cTreeWalker::Walk(tree.GetPath(), tree.GetHeader(), 1, root, error)) {
    return Report(STATS_COMMAND, error, EXIT_DAMAGED);
  }
  if (root.mLow.empty()) {
    std::printf("The tree is empty: no queries asked\n");
  } else {
    cRandom random(SAMPLE_SEED);
    tPoint point(root.mLow.size());
    uint64_t found = 0;
    std::vector<int32_t> values;
    std::string damage;
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t query = 0; query < SAMPLE_QUERIES; query++) {
      for (size_t i = 0; i < point.size(); i++) point[i] = random.Between(root.mLow[i], root.mHigh[i]);
      if (!tree.Find(point, values, damage)) return Report(STATS_COMMAND, damage, tree.GetFailureExit());
      found += values.size();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%u point queries at random points inside the root's box: %llu values found, %.0f queries/s\n",
                SAMPLE_QUERIES, static_cast<unsigned long long>(found), seconds > 0 ? SAMPLE_QUERIES / seconds : 0.0);
  }
  std::fflush(stdout);
  tree.PrintCacheStatistics();
  return EXIT_OK;
}

}  // namespace
