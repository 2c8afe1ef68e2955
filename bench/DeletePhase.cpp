/*
 * Measures deletes on one index object in up to two rounds: build, delete and query, then a
 * rebuild from the points that are left with the same queries again. A flag per insertion number
 * records what was deleted; the delete loop sets it, and both the checking scan and the rebuild
 * read it. Each phase is closed before the next opens, so file sizes are read from a finished
 * index. A failed check or library call leaves by BenchError, before a result line is printed.
 */
#include "DeletePhase.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

#include "BenchReport.h"

namespace {

// A permutation of 0 .. count - 1 drawn by hand from the generator's output, the same in every build.
std::vector<uint64_t> DeleteOrder(uint64_t count, uint64_t seed) {
  std::vector<uint64_t> order(count);
  for (uint64_t i = 0; i < count; i++) order[i] = i;
  // The standard fixes this generator's output for a given seed, but not how std::shuffle or the
  // distributions use it, so the draw below is done by hand.
  std::mt19937_64 random(seed);
  // For 4 points, order[3] is swapped with one of order[0..3], then order[2] with one of
  // order[0..2], then order[1] with one of order[0..1]. Counts of 0 and 1 need no swap.
  for (uint64_t i = count; i > 1; i--) std::swap(order[i - 1], order[random() % i]);
  return order;
}

// Values of the points inside the box that were not deleted.
std::vector<int32_t> ScanLeft(const Workload& w, const std::vector<bool>& deleted, const uint64_t* low,
                              const uint64_t* high) {
  std::vector<int32_t> values;
  for (uint64_t i = 0; i < w.pointCount; i++) {
    if (deleted[i]) continue;
    const uint64_t* point = w.Point(i);
    bool inside = true;
    // Both borders belong to the box, as in BenchIndex::Query; the loop stops at the first
    // coordinate that lies outside.
    for (uint32_t d = 0; d < w.Dimension() && inside; d++) inside = low[d] <= point[d] && point[d] <= high[d];
    if (inside) values.push_back(Workload::Value(i));
  }
  return values;
}

struct QueryPair {
  QueryTally points;
  QueryTally smalls;
};

// Used for the index after its deletes and for the fresh one, so both answer the same queries in
// the same order. The index must be open.
QueryPair RunQueryPair(const Workload& w, BenchIndex& index) {
  const uint32_t d = w.Dimension();
  QueryPair pair;
  pair.points = RunQueries(w.PointQueryCount(), [&](uint32_t i, std::vector<int32_t>& v) { index.Find(w.QueryPoint(i), v); });
  pair.smalls = RunQueries(w.smallBoxes.count, [&](uint32_t i, std::vector<int32_t>& v) {
    index.Query(&w.smallBoxes.low[size_t(i) * d], &w.smallBoxes.high[size_t(i) * d], v);
  });
  return pair;
}

}  // namespace

int RunDeletes(const Workload& w, BenchIndex& index, const std::string& path, const DeleteRequest& request,
               uint32_t verifySample) {
  index.Create(path);
  for (uint64_t i = 0; i < w.pointCount; i++) index.Insert(w.Point(i), Workload::Value(i));
  index.Close();
  const uint64_t fileBefore = index.FileBytes();

  // Multiplies first and rounds down: 50 percent of 7 points is 350 / 100 = 3 deletes.
  uint64_t count = w.pointCount * request.percent / 100;
  // True only when the limit really cuts the share: with a limit of 1000, a share of 5000 becomes
  // 1000 and counts as limited, while a share of 500 is left alone.
  const bool limited = request.limit != 0 && request.limit < count;
  if (limited) count = request.limit;
  const std::vector<uint64_t> order = DeleteOrder(w.pointCount, request.seed);
  std::vector<bool> deleted(w.pointCount, false);
  index.OpenForWriting();
  // One query over the whole space first, so that a cache large enough holds the tree when the deletes begin.
  std::vector<int32_t> everything;
  const std::vector<uint64_t> origin(w.Dimension(), 0);
  std::vector<uint64_t> top(w.Dimension());
  // The largest coordinate of each dimension: 10 bits give 1023. A 64-bit dimension is handled
  // apart because shifting a 64-bit number by 64 is undefined.
  for (uint32_t d = 0; d < w.Dimension(); d++) top[d] = w.bitSizes[d] >= 64 ? ~uint64_t(0) : (uint64_t(1) << w.bitSizes[d]) - 1;
  index.Query(origin.data(), top.data(), everything);
  // Also makes sure that the insertions are all there before any delete is timed.
  if (everything.size() != w.pointCount) throw BenchError("the query over the whole space missed points");
  auto start = std::chrono::steady_clock::now();
  // Deletes a prefix of the permutation, so with the same seed and points a smaller share is a
  // subset of a larger one.
  for (uint64_t k = 0; k < count; k++) {
    index.Delete(w.Point(order[k]), Workload::Value(order[k]));
    deleted[order[k]] = true;
  }
  auto closing = std::chrono::steady_clock::now();
  index.Close();
  const double closeSeconds = Seconds(closing);
  // Read after Close and counted from the first delete, so delete_seconds and deletes_per_s
  // include close_seconds: an index may put off its writing until then.
  const double deleteSeconds = Seconds(start);
  const uint64_t fileAfter = index.FileBytes();

  index.Open();
  const QueryPair after = RunQueryPair(w, index);
  const uint32_t d = w.Dimension();
  // The expected answers come from ScanLeft, which skips deleted points. A deleted item that still
  // turns up, or a remaining one that got lost, therefore ends the run.
  Verify("point", w.PointQueryCount(), verifySample, [&](uint32_t i, std::vector<int32_t>& v) { index.Find(w.QueryPoint(i), v); },
         [&](uint32_t i) { return ScanLeft(w, deleted, w.QueryPoint(i), w.QueryPoint(i)); });
  Verify("small", w.smallBoxes.count, verifySample,
         [&](uint32_t i, std::vector<int32_t>& v) {
           index.Query(&w.smallBoxes.low[size_t(i) * d], &w.smallBoxes.high[size_t(i) * d], v);
         },
         [&](uint32_t i) { return ScanLeft(w, deleted, &w.smallBoxes.low[size_t(i) * d], &w.smallBoxes.high[size_t(i) * d]); });
  index.Close();

  // The same points, never deleted: what the queries and the file would cost without the deletes' history.
  QueryPair fresh;
  uint64_t freshFile = 0;
  // Skipped when the limit cut the deletes short, since the rest is then not the share asked for,
  // and when no point is left to build from.
  const bool compare = !limited && count < w.pointCount;
  if (compare) {
    index.Create(path + "-left");
    for (uint64_t i = 0; i < w.pointCount; i++) {
      // Points keep their original values and relative order, so the fresh index should give the
      // same answers as the one that went through the deletes.
      if (!deleted[i]) index.Insert(w.Point(i), Workload::Value(i));
    }
    index.Close();
    freshFile = index.FileBytes();
    index.Open();
    fresh = RunQueryPair(w, index);
    index.Close();
  }

  std::ostringstream line;
  line.precision(10);
  line << "{\"library\": " << JsonText(kBenchLibrary) << ", \"workload\": " << JsonText(w.name) << ", \"n\": " << w.pointCount
       << ", \"delete_percent\": " << request.percent << ", \"deletes\": " << count
       << ", \"limited\": " << (limited ? "true" : "false") << ", \"deletes_per_s\": " << PerSecond(count, deleteSeconds)
       << ", \"delete_seconds\": " << deleteSeconds << ", \"close_seconds\": " << closeSeconds << ", \"file_bytes_before\": " << fileBefore
       << ", \"file_bytes_after\": " << fileAfter;
  PrintTally(line, "point", after.points);
  PrintTally(line, "small", after.smalls);
  // The fresh_ fields are left out when no comparison ran, so a reader of the line must not expect
  // them.
  if (compare) {
    line << ", \"fresh_point_qps\": " << PerSecond(fresh.points.queries, fresh.points.seconds)
         << ", \"fresh_small_qps\": " << PerSecond(fresh.smalls.queries, fresh.smalls.seconds)
         << ", \"fresh_file_bytes\": " << freshFile;
  }
  line << ", \"peak_rss_kib\": " << PeakRssKib() << ", \"settings\": " << JsonText(index.Settings()) << "}";
  std::printf("%s\n", line.str().c_str());
  std::fflush(stdout);
  return 0;
}
