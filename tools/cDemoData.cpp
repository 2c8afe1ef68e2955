/*
 * Builds a repeatable set of points from a fixed seed and answers queries on it by plain search.
 * The constructor draws the clusters and the hot point, makes each point a hot copy, a uniform
 * one, a clustered one or a repeat, and last sorts the point orders into mByPoint. ValuesAt
 * searches that sorted list, while ValuesIn scans the points in order. One generator serves all
 * the draws, so their sequence is part of what fixes the data.
 */
#include "cDemoData.h"

#include <algorithm>
#include <cmath>

#include "cRandom.h"

namespace {

const uint64_t SEED = 20030808;
const uint32_t CLUSTER_COUNT = 12;
const double UNIFORM_SHARE = 0.5;
const double CLUSTER_SHARE = 0.4;  // the rest repeats earlier points
const uint32_t HOT_COPIES_PER_MILLION = 2500;

// Clamping first keeps the cast in range; cluster points beyond the plane land on its edge.
uint32_t Clamp(double coordinate) { return static_cast<uint32_t>(std::clamp(coordinate, 0.0, 4294967295.0)); }

// Roughly normal with standard deviation 1: a sum of four uniforms.
double Bell(cRandom& random) { return (random.Unit() + random.Unit() + random.Unit() + random.Unit() - 2.0) * 1.7320508; }

}  // namespace

cDemoData::cDemoData(uint32_t count) {
  cRandom random(SEED);
  struct cCluster {
    double mX, mY, mSpread;
  };
  std::vector<cCluster> clusters;
  for (uint32_t i = 0; i < CLUSTER_COUNT; i++) {
    clusters.push_back({random.Unit() * 4294967295.0, random.Unit() * 4294967295.0,
                        std::ldexp(1.0, 21 + static_cast<int>(random.Below(6)))});
  }
  mHotX = static_cast<uint32_t>(random.Next());
  mHotY = static_cast<uint32_t>(random.Next());
  // 1,000,000 points give 2500 copies. The product needs 64 bits from about 1.7 million points on,
  // and the minimum of 1 keeps the division below from dividing by zero.
  const uint32_t hotCopies = std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{count} * HOT_COPIES_PER_MILLION / 1000000));
  mX.reserve(count);
  mY.reserve(count);
  for (uint32_t i = 0; i < count; i++) {
    const double kind = random.Unit();
    // With 2500 copies in 1,000,000 points, one point in 401 is hot. Point 0 is hot at any count,
    // so a repeat has an earlier point to copy.
    if (i % (count / hotCopies + 1) == 0) {
      mX.push_back(mHotX);
      mY.push_back(mHotY);
    } else if (kind < UNIFORM_SHARE) {
      mX.push_back(static_cast<uint32_t>(random.Next()));
      mY.push_back(static_cast<uint32_t>(random.Next()));
    } else if (kind < UNIFORM_SHARE + CLUSTER_SHARE) {
      const cCluster& cluster = clusters[random.Below(CLUSTER_COUNT)];
      mX.push_back(Clamp(cluster.mX + Bell(random) * cluster.mSpread));
      mY.push_back(Clamp(cluster.mY + Bell(random) * cluster.mSpread));
    } else {
      const uint32_t earlier = static_cast<uint32_t>(random.Below(i));
      mX.push_back(mX[earlier]);
      mY.push_back(mY[earlier]);
    }
  }
  mByPoint.resize(count);
  for (uint32_t i = 0; i < count; i++) mByPoint[i] = i;
  std::sort(mByPoint.begin(), mByPoint.end(), [this](uint32_t a, uint32_t b) {
    // Equal points fall back on their order, which makes ValuesAt's answer ascending.
    return mX[a] != mX[b] ? mX[a] < mX[b] : mY[a] != mY[b] ? mY[a] < mY[b] : a < b;
  });
}

std::vector<int32_t> cDemoData::ValuesAt(uint32_t x, uint32_t y) const {
  // Both comparers leave out the order, so that all copies of a point fall between the two bounds.
  const auto before = [this](uint32_t order, std::pair<uint32_t, uint32_t> point) {
    return mX[order] != point.first ? mX[order] < point.first : mY[order] < point.second;
  };
  const auto after = [this](std::pair<uint32_t, uint32_t> point, uint32_t order) {
    return point.first != mX[order] ? point.first < mX[order] : point.second < mY[order];
  };
  const auto first = std::lower_bound(mByPoint.begin(), mByPoint.end(), std::make_pair(x, y), before);
  const auto last = std::upper_bound(first, mByPoint.end(), std::make_pair(x, y), after);
  return std::vector<int32_t>(first, last);
}

std::vector<int32_t> cDemoData::ValuesIn(uint32_t lowX, uint32_t lowY, uint32_t highX, uint32_t highY) const {
  std::vector<int32_t> values;
  for (uint32_t i = 0; i < GetCount(); i++) {
    if (mX[i] >= lowX && mX[i] <= highX && mY[i] >= lowY && mY[i] <= highY) values.push_back(static_cast<int32_t>(i));
  }
  return values;
}
