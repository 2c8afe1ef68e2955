// kelvara info and kelvara stats: the tree statistics report, and the cache report over a sample of point
// queries.
#include <chrono>
#include <cstdio>

#include "Commands.h"
#include "TreeReports.h"
#include "cRandom.h"

namespace {

// Both run functions are declared ahead of the command objects because each object stores its
// function's address, while the function body in turn names the object when it opens the tree or
// reports a failure.
int RunInfo(const cArguments& arguments);
int RunStats(const cArguments& arguments);

// The help text of stats spells this count out as 1000, so the two have to change together.
const uint32_t SAMPLE_QUERIES = 1000;
// A constant seed repeats the same sequence of points for the same root box, which keeps the
// counts of two runs over one file comparable.
const uint64_t SAMPLE_SEED = 1971;

}  // namespace

const cCommand INFO_COMMAND = {
    "info", "print the tree statistics report",
    "Usage: kelvara info FILE\n"
    "Prints the space of FILE (opened read-only), its dimension and every dimension's bit width, and its\n"
    "node sizes and capacities, then the tree statistics report: height, item and node counts,\n"
    "utilisation, node and point sizes and cache geometry.\n\n" READ_CACHE_HELP BUSY_HELP,
    {CACHE_OPTION, BUSY_OPTION},
    RunInfo};

const cCommand STATS_COMMAND = {
    "stats", "ask a sample of point queries and print their rate and cache counts",
    "Usage: kelvara stats FILE\n"
    "Asks 1000 point queries at random points inside the root's box of FILE (opened read-only; the same\n"
    "points every time) and prints the values they found in all and their rate, then the node cache\n"
    "report over all of them: the inner node and leaf reads asked of the cache and those it made from\n"
    "the file, each summed and per query.\n\n" READ_CACHE_HELP BUSY_HELP,
    {CACHE_OPTION, BUSY_OPTION},
    RunStats};

namespace {

int RunInfo(const cArguments& arguments) {
  cToolTree tree;
  const int status = OpenTheOnlyFile(INFO_COMMAND, arguments, tree);
  if (status != EXIT_OK) return status;
  const kv_index* index = tree.GetIndex();
  std::string widths;
  // The comma goes in front of each width but the first, so widths 8, 12 and 32 give "8,12,32".
  for (uint32_t width : tree.GetBits()) widths += (widths.empty() ? "" : ",") + std::to_string(width);
  std::printf("%s: %u dimensions of %s bits, %llu points, height %u\n", tree.GetPath().c_str(),
              static_cast<unsigned>(tree.GetBits().size()), widths.c_str(),
              static_cast<unsigned long long>(kv_count(index)), kv_height(index));
  std::printf("nodes of %u bytes: an inner node holds %u boxes, a leaf %u points; a point takes %u bytes\n\n",
              kv_node_size(index), kv_inner_capacity(index), kv_leaf_capacity(index), kv_point_bytes(index));
  PrintTreeReport(tree);
  return EXIT_OK;
}

int RunStats(const cArguments& arguments) {
  std::string error;
  cToolTree tree;
  const int status = OpenTheOnlyFile(STATS_COMMAND, arguments, tree);
  if (status != EXIT_OK) return status;
  tPoint low, high;
  bool empty = true;
  if (!tree.Bounds(low, high, empty, error)) return Report(STATS_COMMAND, error, tree.GetFailureExit());
  // An empty tree has no root box to draw points from, so the sampling is skipped, but the cache
  // report below is still printed.
  if (empty) {
    std::printf("The tree is empty: no queries asked\n");
  } else {
    cRandom random(SAMPLE_SEED);
    tPoint point(low.size());
    uint64_t found = 0;
    std::vector<int32_t> values;
    std::string damage;
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t query = 0; query < SAMPLE_QUERIES; query++) {
      // Each coordinate is drawn on its own from the root box's range in that dimension, so a
      // point may well fall where nothing is stored.
      for (size_t i = 0; i < point.size(); i++) point[i] = random.Between(low[i], high[i]);
      // The first query that fails ends the command, and neither the rate nor the cache report is
      // printed.
      if (!tree.Find(point, values, damage)) return Report(STATS_COMMAND, damage, tree.GetFailureExit());
      // This adds up values, not successful queries: a point that yields three values adds three.
      found += values.size();
    }
    // The clock spans the whole loop, so the time to draw the random points is part of the
    // measured rate.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A duration of zero prints a rate of 0 instead of dividing by it.
    std::printf("%u point queries at random points inside the root's box: %llu values found, %.0f queries/s\n",
                SAMPLE_QUERIES, static_cast<unsigned long long>(found), seconds > 0 ? SAMPLE_QUERIES / seconds : 0.0);
  }
  PrintCacheReport(tree);
  return EXIT_OK;
}

}  // namespace
