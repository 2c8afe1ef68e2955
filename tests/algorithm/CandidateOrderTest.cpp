#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "algorithm/cCandidateOrder.h"

namespace {

struct cVolumes {
  uint32_t Count() const { return static_cast<uint32_t>(mVolumes.size()); }
  double MeasuredVolume(uint32_t j) const { return mVolumes[j]; }
  std::vector<double> mVolumes;
};

// The entries below `bound` sorted by (volume, entry) the plain way.
std::vector<uint32_t> PlainOrder(const std::vector<double>& volumes, double bound) {
  std::vector<uint32_t> entries;
  for (uint32_t j = 0; j < volumes.size(); j++) {
    if (volumes[j] < bound) entries.push_back(j);
  }
  std::stable_sort(entries.begin(), entries.end(), [&](uint32_t a, uint32_t b) { return volumes[a] < volumes[b]; });
  return entries;
}

std::vector<uint32_t> HandedOut(cVolumes& volumes, double bound) {
  cCandidateOrder<cVolumes> order(volumes, bound);
  for (uint32_t j = 0; j < volumes.Count(); j++) order.Offer(j, volumes.MeasuredVolume(j));
  std::vector<uint32_t> entries;
  uint32_t entry = 0;
  while (order.Next(entry)) entries.push_back(entry);
  return entries;
}

}  // namespace

// Few distinct volumes make long runs of equal ones, which must come out lowest entry first, across the end
// of the kept list too; volumes at or above the bound, infinite or NaN never come out.
TEST(CandidateOrder, HandsOutTheEntriesBelowTheBoundInVolumeThenEntryOrder) {
  const double infinity = std::numeric_limits<double>::infinity();
  const std::vector<double> pool = {0.25, 0.5, 0.5, 0.75, 1.0, 2.0, infinity, std::nan("")};
  const struct {
    uint32_t count, distinct;
    double bound;
  } cases[] = {{0, 4, 1.0}, {1, 4, 1.0}, {7, 8, 1.0}, {8, 3, 1.0}, {9, 3, 1.0}, {40, 2, 1.0}, {40, 8, 1.0},
               {40, 8, infinity}, {300, 8, 1.0}};
  std::mt19937 random(5);
  for (const auto& c : cases) {
    for (uint32_t trial = 0; trial < 50; trial++) {
      cVolumes volumes;
      for (uint32_t j = 0; j < c.count; j++) volumes.mVolumes.push_back(pool[random() % c.distinct]);
      ASSERT_EQ(HandedOut(volumes, c.bound), PlainOrder(volumes.mVolumes, c.bound))
          << c.count << " entries of " << c.distinct << " volumes below " << c.bound << ", trial " << trial;
    }
  }
}
