/*
 * Times an index's nearest-neighbour queries and checks the answers by brute force. One set of
 * random query points serves the warm-up, the timing and the check at every k. The check turns the
 * returned values back into distances and compares them, sorted, with the smallest distances of a
 * full scan.
 */
#include "NearestPhase.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace {

const uint32_t kCounts[] = {1, 10, 100};

// A gap of 33 bits already has a square too large for 64 bits.
typedef unsigned __int128 tDistance;

tDistance SquaredDistance(const uint64_t* a, const uint64_t* b, uint32_t dimension) {
  tDistance sum = 0;
  for (uint32_t d = 0; d < dimension; d++) {
    // The smaller is taken from the larger because unsigned subtraction would wrap: 3 and 5 give
    // 2.
    const uint64_t gap = a[d] > b[d] ? a[d] - b[d] : b[d] - a[d];
    sum += tDistance(gap) * gap;
  }
  return sum;
}

// The sorted distances of the points whose values (their insertion numbers) `values` holds.
std::vector<tDistance> DistancesOf(const Workload& w, const uint64_t* point, const std::vector<int32_t>& values) {
  std::vector<tDistance> distances;
  for (int32_t value : values) distances.push_back(SquaredDistance(w.Point(uint64_t(value)), point, w.Dimension()));
  std::sort(distances.begin(), distances.end());
  return distances;
}

std::vector<tDistance> Nearest(const Workload& w, const uint64_t* point, uint32_t k) {
  std::vector<tDistance> all;
  all.reserve(w.pointCount);
  for (uint64_t i = 0; i < w.pointCount; i++) all.push_back(SquaredDistance(w.Point(i), point, w.Dimension()));
  // With 40 points and k = 100, 40 distances are kept, and the index must then return 40 values as
  // well.
  const size_t keep = std::min<size_t>(k, all.size());
  std::partial_sort(all.begin(), all.begin() + keep, all.end());
  all.resize(keep);
  return all;
}

}  // namespace

void RunNearestPhase(BenchIndex& index, const Workload& w, uint32_t queries, uint32_t verify, std::ostringstream& line) {
  std::vector<int32_t> values;
  // This single query is a probe: false means the index has no such search, and the line stays
  // untouched.
  if (queries == 0 || !index.Nearest(w.Point(0), 1, values)) return;
  // The seed depends on the point count alone, so runs of the same workload ask the same queries.
  std::mt19937_64 random(w.pointCount ^ 0x9E3779B97F4A7C15ull);
  std::vector<uint64_t> points;
  for (uint32_t q = 0; q < queries; q++) {
    // Shifting by 64 is undefined, so full-width coordinates take the raw draw; 8 bits give 0 to
    // 255.
    for (uint32_t bits : w.bitSizes) points.push_back(bits >= 64 ? random() : random() % (uint64_t(1) << bits));
  }
  // One untimed pass first, so that every library answers from memory: an index on a file (Kelvara's)
  // fills its cache on its first reads, which the figures of a cache holding the tree leave out.
  for (uint32_t q = 0; q < queries; q++) index.Nearest(&points[size_t(q) * w.Dimension()], kCounts[0], values);
  for (uint32_t k : kCounts) {
    uint64_t results = 0;
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t q = 0; q < queries; q++) {
      index.Nearest(&points[size_t(q) * w.Dimension()], k, values);
      results += values.size();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The checked queries run again after the clock has stopped, which keeps the scans out of the
    // figure.
    for (uint32_t q = 0; q < std::min(queries, verify); q++) {
      const uint64_t* point = &points[size_t(q) * w.Dimension()];
      index.Nearest(point, k, values);
      if (DistancesOf(w, point, values) != Nearest(w, point, k)) {
        throw BenchError("nearest query " + std::to_string(q) + " at k " + std::to_string(k) +
                         " does not return the k nearest distances");
      }
    }
    line << ", \"nearest" << k << "_qps\": " << (seconds > 0 ? queries / seconds : 0) << ", \"nearest" << k
         << "_results\": " << results;
  }
}
