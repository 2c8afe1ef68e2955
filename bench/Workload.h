// Benchmark workloads: points with their values and three sets of queries, generated from a fixed seed so
// that every library's process sees exactly the same data. Coordinates are unsigned, at most 64 bits wide;
// boxes are closed (both corners belong to them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WorkloadRequest {
  std::string name;
  uint64_t pointCount = 0;  // 0: the workload's default size
  uint32_t pointQueries = 50000;
  uint32_t smallQueries = 20000;  // boxes sized for about 10 results
  uint32_t largeQueries = 1000;   // boxes sized for about 1000 results
  uint64_t seed = 20240611;
};

// A set of closed boxes, `count` of them, corners point-major.
struct BoxSet {
  uint32_t count = 0;
  std::vector<uint64_t> low;
  std::vector<uint64_t> high;
};

struct Workload {
  std::string name;
  std::vector<uint32_t> bitSizes;  // one per dimension
  uint64_t pointCount = 0;
  std::vector<uint64_t> coordinates;   // pointCount × dimension, point-major
  std::vector<uint64_t> pointQueries;  // query points, point-major; each is a stored point
  BoxSet smallBoxes;
  BoxSet largeBoxes;

  uint32_t Dimension() const { return static_cast<uint32_t>(bitSizes.size()); }
  uint32_t PointQueryCount() const { return static_cast<uint32_t>(pointQueries.size() / Dimension()); }
  const uint64_t* Point(uint64_t i) const { return &coordinates[i * Dimension()]; }
  const uint64_t* QueryPoint(uint32_t i) const { return &pointQueries[size_t(i) * Dimension()]; }
  // The value stored with point i: its insertion order, so values are unique.
  static int32_t Value(uint64_t i) { return static_cast<int32_t>(i); }
  uint32_t WidestBitSize() const;
  // Values of the stored points inside the box, found by scanning every point.
  std::vector<int32_t> ScanBox(const uint64_t* low, const uint64_t* high) const;
};

// The names GenerateWorkload knows, in the order of the results table.
const std::vector<std::string>& WorkloadNames();
// Fills `workload`; false with `error` set for an unknown name or an unusable size.
bool GenerateWorkload(const WorkloadRequest& request, Workload& workload, std::string& error);
