// The subtree choice reads large inner nodes through their companions; the trees it builds must be the very
// trees the record's own form builds, in the insertion orders that lean on the companions hardest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "TreeAlgorithmSupport.h"
#include "algorithm/cNodeScratch.h"

namespace {

struct cOrderCase {
  const char* name;
  std::vector<int32_t> bits;
  uint32_t nodeSize;  // inner nodes of some 40 to 60 entries, so that companions serve them
  bool deletes;       // every 50th point is deleted again, which changes nodes behind the companions' backs
};
void PrintTo(const cOrderCase& c, std::ostream* os) { *os << c.name; }

const cOrderCase kOrderCases[] = {{"Plane32", {32, 32}, 1024, false},
                                  {"Plane32Deletes", {32, 32}, 1024, true},
                                  {"Plane20", {20, 20}, 600, false},
                                  {"Space3x16", {16, 16, 16}, 800, true}};

const char* const kOrders[] = {"random", "sorted", "reverse", "clustered"};

std::vector<tPoint> PointsInOrder(const std::vector<int32_t>& bits, const std::string& order, uint32_t count) {
  std::mt19937_64 random(17);
  std::vector<tPoint> points(count, tPoint(bits.size()));
  for (auto& point : points) {
    for (uint32_t d = 0; d < bits.size(); d++) point[d] = random() & ((uint64_t(1) << bits[d]) - 1);
  }
  if (order == "sorted") std::sort(points.begin(), points.end());
  if (order == "reverse") std::sort(points.rbegin(), points.rend());
  if (order == "clustered") {
    // Cells of the top three bits of every coordinate, one after another.
    auto cell = [&bits](const tPoint& p) {
      uint64_t key = 0;
      for (uint32_t d = 0; d < p.size(); d++) key = key << 3 | p[d] >> (bits[d] - 3);
      return key;
    };
    std::stable_sort(points.begin(), points.end(), [&](const tPoint& a, const tPoint& b) { return cell(a) < cell(b); });
  }
  return points;
}

class InsertOrderTest : public TempDirTest, public ::testing::WithParamInterface<cOrderCase> {
 protected:
  // The file of `points` inserted (and some deleted again) into a new tree whose cache evicts all the time;
  // without companions, the choice measures every record itself.
  std::vector<uint8_t> Build(const std::vector<tPoint>& points, bool companions) {
    cRTreeHeader header;
    SizeHeader(header, GetParam().bits, GetParam().nodeSize, 6);
    cTreeOnFile tree(header, 3, 2);
    EXPECT_TRUE(tree.IsReady());
    if (!companions) tree.Header().mNodeScratch->mCompanions = nullptr;
    EXPECT_TRUE(companions == (tree.Header().mNodeScratch->Companions() != nullptr)) << "the space takes companions";
    cRTreeLeafItem item(&tree.Header());
    for (uint32_t i = 0; i < points.size(); i++) {
      EXPECT_TRUE(tree.Insert(points[i], static_cast<int32_t>(i)));
      if (GetParam().deletes && i % 50 == 49) {
        SetPoint(item.GetTuple(), points[i - 20]);
        uint64_t removed = 0;
        EXPECT_TRUE(tree.Tree().Delete(item.GetTuple(), static_cast<int32_t>(i - 20), removed));
        EXPECT_EQ(removed, 1u);
      }
    }
    EXPECT_EQ(tree.Problems(), "");
    return tree.StoredBytes();
  }
};

TEST_P(InsertOrderTest, CompanionsBuildTheSameFileInEveryOrder) {
  for (const char* order : kOrders) {
    const std::vector<tPoint> points = PointsInOrder(GetParam().bits, order, 6000);
    const std::vector<uint8_t> plain = Build(points, false);
    const std::vector<uint8_t> fast = Build(points, true);
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(plain == fast) << order << ": " << plain.size() << " bytes without companions, " << fast.size()
                               << " with them";
  }
}

INSTANTIATE_TEST_SUITE_P(Spaces, InsertOrderTest, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<cOrderCase>& info) { return std::string(info.param.name); });

}  // namespace
