// Shared pieces of the bulk build suites: point sets of several spaces, a build of them, and a tree file
// opened to compare its answers with a scan of the points.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TreeAlgorithmSupport.h"
#include "bulk/cBulkBuilder.h"

struct BulkPoint {
  tPoint mPoint;
  int32_t mValue;
};

// `count` points with every coordinate drawn from [0, limit) (limit 0: the full width); values are the
// points' positions.
inline std::vector<BulkPoint> RandomPoints(const std::vector<int32_t>& bits, uint32_t count, uint64_t limit,
                                           uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<BulkPoint> points;
  for (uint32_t i = 0; i < count; i++) {
    BulkPoint point{{}, static_cast<int32_t>(i)};
    for (int32_t width : bits) {
      const uint64_t mask = width >= 64 ? ~0ull : (1ull << width) - 1;
      point.mPoint.push_back(limit != 0 ? random() % limit : random() & mask);
    }
    points.push_back(point);
  }
  return points;
}

inline bool BuildTree(const std::string& path, const cRTreeHeader& header, const cBulkOptions& options,
                      const std::vector<BulkPoint>& points, cBulkBuilder& builder) {
  if (!builder.Open(path, header, options)) return false;
  for (const BulkPoint& point : points) {
    if (!builder.AddWords(point.mPoint.data(), point.mValue)) return false;
  }
  return builder.Finish();
}

// A tree file opened through the library, with the point-level queries of the tests.
class cOpenedTree {
 public:
  cOpenedTree(const cRTreeHeader& header, const std::string& path, bool readOnly) : mTree(cRTree::Build(header)) {
    mOpened = mTree != nullptr && mTree->Open(path.c_str(), readOnly, 64, 4);
    if (mOpened) {
      mLow.Resize(mTree->GetHeader());
      mHigh.Resize(mTree->GetHeader());
    }
  }
  ~cOpenedTree() { delete mTree; }
  cOpenedTree(const cOpenedTree&) = delete;
  cOpenedTree& operator=(const cOpenedTree&) = delete;

  bool IsOpen() const { return mOpened; }
  cRTree& Tree() { return *mTree; }
  const cRTreeHeader& Header() { return *mTree->GetHeader(); }
  std::string Problems() {
    std::string joined;
    for (const std::string& problem : cTreeChecker(*mTree).FindProblems()) joined += problem + "\n";
    return joined;
  }
  bool Insert(const tPoint& point, int32_t value) {
    SetPoint(mLow.GetTuple(), point);
    mLow.mData = value;
    return mTree->Insert(mLow);
  }
  // The values inside the box, sorted.
  std::vector<int32_t> Query(const tPoint& low, const tPoint& high) {
    SetPoint(mLow.GetTuple(), low);
    SetPoint(mHigh.GetTuple(), high);
    mTree->RangeQuery(mLow.GetTuple(), mHigh.GetTuple());
    std::vector<int32_t> values;
    const cQueryResult& result = mTree->GetQueryResult();
    for (uint32_t i = 0; i < result.GetCount(); i++) values.push_back(result.GetValue(i));
    std::sort(values.begin(), values.end());
    return values;
  }

 private:
  cRTree* mTree;
  bool mOpened = false;
  cRTreeLeafItem mLow;  // a point to insert, or a query's low corner
  cRTreeLeafItem mHigh;
};

// The values of the points inside the box, sorted: what every query must answer.
inline std::vector<int32_t> ScanBox(const std::vector<BulkPoint>& points, const tPoint& low, const tPoint& high) {
  std::vector<int32_t> values;
  for (const BulkPoint& point : points) {
    bool inside = true;
    for (size_t d = 0; d < low.size() && inside; d++) inside = low[d] <= point.mPoint[d] && point.mPoint[d] <= high[d];
    if (inside) values.push_back(point.mValue);
  }
  std::sort(values.begin(), values.end());
  return values;
}

// Point queries at stored points and random boxes of several sizes answer as a scan does; "" when all do,
// else the first box that does not.
inline std::string CompareWithScan(cOpenedTree& tree, const std::vector<BulkPoint>& points,
                                   const std::vector<int32_t>& bits, uint32_t queries, uint64_t seed) {
  std::mt19937_64 random(seed);
  for (uint32_t q = 0; q < queries && !points.empty(); q++) {
    const tPoint& centre = points[random() % points.size()].mPoint;
    tPoint low = centre, high = centre;
    const uint32_t kind = q % 3;  // a point, a small box around a stored point, a box anywhere
    for (size_t d = 0; d < bits.size(); d++) {
      const uint64_t top = bits[d] >= 64 ? ~0ull : (1ull << bits[d]) - 1;
      if (kind == 1) {
        const uint64_t reach = (top >> (bits[d] / 4 + 1)) + (random() % 4);
        low[d] = centre[d] > reach ? centre[d] - reach : 0;
        high[d] = top - centre[d] > reach ? centre[d] + reach : top;
      } else if (kind == 2) {
        const uint64_t a = random() & top, b = random() & top;
        low[d] = std::min(a, b);
        high[d] = std::max(a, b);
      }
    }
    if (tree.Query(low, high) != ScanBox(points, low, high)) {
      std::string box = "query " + std::to_string(q) + ":";
      for (size_t d = 0; d < bits.size(); d++) box += " [" + std::to_string(low[d]) + ", " + std::to_string(high[d]) + "]";
      return box;
    }
  }
  return "";
}
