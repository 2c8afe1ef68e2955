/*
 * Checks how an overfull leaf is divided between itself and a sibling, and the order in which
 * division positions are tried. A bench supplies the header and fills the leaf, item i carrying
 * the value i, so the values found afterwards show which points stayed and in what order. The
 * sibling must be initialised from the same header before SplitDisMbrs moves items into it.
 * Further cases take leaves that the candidate positions cannot divide, such as copies of one
 * point.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "NodeAlgorithmSupport.h"
#include "algorithm/cDivisionOrder.h"

namespace {

// Collects the positions Next hands out through h until it returns false; an order without
// candidates gives an empty vector.
std::vector<uint32_t> OrderOf(uint32_t count, double centreShare, bool isLeaf) {
  std::vector<uint32_t> order;
  cDivisionOrder division(count, centreShare, isLeaf);
  uint32_t h = 0;
  while (division.Next(h)) order.push_back(h);
  return order;
}

struct OrderCase {
  uint32_t count;
  bool isLeaf;
  std::vector<uint32_t> positions;
};

// Position h is the index of the last item that stays, so h + 1 items are kept and the highest
// candidate is count - 2. For a leaf of 31, 0.75 * 31 = 23.25 starts the order at 23. With an even
// count the start is one lower and the second step goes up: 30 gives 22.5, then 21, 22, 20. A leaf
// of 3 would start at 2, leaving nothing to move, so its list is empty.
const OrderCase kOrderCases[] = {
    {31, true, {23, 22, 24, 21, 25, 20, 26, 19, 27, 18, 28, 17, 29, 16}},
    {30, true, {21, 22, 20, 23, 19, 24, 18, 25, 17, 26, 16, 27, 15, 28, 14}},
    {32, true, {23, 24, 22, 25, 21, 26, 20, 27, 19, 28, 18, 29, 17, 30, 16}},
    {4, true, {2}},
    {3, true, {}},
    {2, true, {0}},
    {31, false, {15, 14, 16, 13, 17, 12, 18, 11, 19, 10, 20, 9,  21, 8,  22,
                 7,  23, 6,  24, 5,  25, 4,  26, 3,  27, 2,  28, 1,  29, 0}},
    {30, false, {14, 15, 13, 16, 12, 17, 11, 18, 10, 19, 9,  20, 8,  21, 7,
                 22, 6,  23, 5,  24, 4,  25, 3,  26, 2,  27, 1,  28, 0}},
    {3, false, {1, 0}},
    {2, false, {0}},
};

TEST(DivisionOrder, CandidatesSpreadFromTheCentre) {
  for (const OrderCase& c : kOrderCases) {
    EXPECT_EQ(OrderOf(c.count, c.isLeaf ? 0.75 : 0.5, c.isLeaf), c.positions)
        << (c.isLeaf ? "leaf" : "inner") << " n = " << c.count;
  }
}

// Two dimensions of 32 bits, leaf capacity 30 (31 items split), as with the default node size.
class LeafSplitTest : public ::testing::Test {
 protected:
  LeafSplitTest() : mBench(2, 32, 30, 30) {}

  // Splits the leaf filled with `points`; the kept and moved values, in item order.
  void Split(const std::vector<std::vector<uint32_t>>& points) {
    mBench.FillLeaf(mLeaf, points);
    mSibling.Init(&mBench.mHeader, true);
    mDisjoint = mLeaf.SplitDisMbrs(mSibling);
  }

  // Declared before the leaves because they are initialised with a pointer to its header; members
  // are destroyed in reverse order, so the header outlives them.
  cNodeBench mBench;
  cRTreeLeafNode mLeaf;
  cRTreeLeafNode mSibling;
  bool mDisjoint = false;
};

std::vector<int32_t> Range(int32_t first, int32_t last) {
  std::vector<int32_t> values;
  for (int32_t v = first; v <= last; v++) values.push_back(v);
  return values;
}

// Item 30 has the smallest x, 10, so the sorted values run from 30 down to 0. The first candidate,
// 23, already separates two different x: items 30 to 7 stay and 6 to 0 move. y is equal
// throughout, so sorting by y keeps the x order.
TEST_F(LeafSplitTest, DistinctFirstCoordinatesDivideAtThreeQuarters) {
  // Point i at x = 31 - i, so the sort has work to do; y is the same everywhere.
  std::vector<std::vector<uint32_t>> points;
  for (uint32_t i = 0; i < 31; i++) points.push_back({(31 - i) * 10, 7});
  Split(points);
  EXPECT_TRUE(mDisjoint);
  std::vector<int32_t> kept = Range(7, 30);
  std::reverse(kept.begin(), kept.end());
  std::vector<int32_t> moved = Range(0, 6);
  std::reverse(moved.begin(), moved.end());
  EXPECT_EQ(ValuesOf(mLeaf), kept) << "the 24 smallest x stay, ascending";
  EXPECT_EQ(ValuesOf(mSibling), moved) << "the 7 largest x move";
}

// No position separates on x, so the split has to go by y = 1000 - i. The smallest y belongs to
// item 30, which again gives 24 kept and 7 moved.
TEST_F(LeafSplitTest, EqualFirstCoordinatesLeaveTheDivisionToTheSecond) {
  std::vector<std::vector<uint32_t>> points;
  for (uint32_t i = 0; i < 31; i++) points.push_back({5, 1000 - i});
  Split(points);
  std::vector<int32_t> kept = Range(7, 30);
  std::reverse(kept.begin(), kept.end());
  EXPECT_EQ(ValuesOf(mLeaf), kept);
  EXPECT_EQ(mSibling.mItemCount, 7u);
}

TEST_F(LeafSplitTest, BothLeavesEndSortedByTheLastCoordinateStably) {
  // x distinct and descending; y takes only three values, so equal y keep the x order of the first sort.
  std::vector<std::vector<uint32_t>> points;
  for (uint32_t i = 0; i < 31; i++) points.push_back({1000 - i, i % 3});
  Split(points);
  for (const cRTreeLeafNode* leaf : {&mLeaf, &mSibling}) {
    for (uint32_t i = 0; i + 1 < leaf->mItemCount; i++) {
      const cTuple& a = leaf->mItems[i]->GetTuple();
      const cTuple& b = leaf->mItems[i + 1]->GetTuple();
      ASSERT_LE(a.GetValue(1).GetWord(0), b.GetValue(1).GetWord(0)) << i;
      if (a.GetValue(1) == b.GetValue(1)) {
        // Strictly less, as the x values are distinct: a falling x among equal y would mean the
        // last sort was not stable.
        EXPECT_LT(a.GetValue(0).GetWord(0), b.GetValue(0).GetWord(0)) << i;
      }
    }
  }
  EXPECT_EQ(mLeaf.mItemCount + mSibling.mItemCount, 31u);
}

TEST_F(LeafSplitTest, LinksMoveWithTheItemsOnlyWhenLeavesCarryThem) {
  mBench.mHeader.mLeafFanoutCapacity = 30;
  mBench.mHeader.mLeafFanoutSurplus = 0;
  cNodeBench& bench = mBench;
  bench.FillLeaf(mLeaf, {{3, 0}, {1, 0}, {2, 0}});
  for (uint32_t i = 0; i < 3; i++) mLeaf.mLinks[i] = 50 + i;
  mLeaf.SortItems(0);
  // x = 3, 1, 2 sorts to items 1, 2, 0, so the links 50, 51, 52 become 51, 52, 50.
  EXPECT_EQ(ValuesOf(mLeaf), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(mLeaf.mLinks[0], 51u);
  EXPECT_EQ(mLeaf.mLinks[2], 50u);

  mBench.mHeader.mLeafFanoutCapacity = 0;
  bench.FillLeaf(mLeaf, {{3, 0}, {1, 0}, {2, 0}});
  for (uint32_t i = 0; i < mLeaf.mLinks.Count(); i++) mLeaf.mLinks[i] = 50 + i;
  mLeaf.SortItems(0);
  EXPECT_EQ(ValuesOf(mLeaf), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(mLeaf.mLinks[0], 50u) << "a leaf without links keeps its link words";
}

// Leaves the centre-out search cannot divide; the search over every separable position does.
struct FallbackCase {
  const char* name;
  uint32_t dimension;
  int32_t bits;
  uint32_t leafCapacity;
  std::vector<std::vector<uint32_t>> points;
  std::vector<int32_t> kept;
};

// In the last row the sorted points 0, 100, 101 can be cut after 0 or after 100; the first cut
// leaves the smaller boxes, so value 1, the point 0, stays alone.
const FallbackCase kFallbackCases[] = {
    // Centre candidate 3 separates 254 | 255, but its volume sum is above 1.0; 0,1,2 | 254,255 is smallest.
    {"volume sums of 1.0 or more", 1, 8, 4, {{255}, {0}, {254}, {2}, {1}}, {1, 4, 3}},
    // Every candidate lies between copies of the larger point.
    {"one small point before 30 copies of a larger", 2, 32, 30, {}, {0}},
    // n = 3 has no candidates at all.
    {"capacity 2", 1, 16, 2, {{101}, {0}, {100}}, {1}},
};

TEST(LeafSplitFallback, DividesWhereTheCandidateOrderFindsNothing) {
  for (const FallbackCase& c : kFallbackCases) {
    cNodeBench bench(c.dimension, c.bits, 30, c.leafCapacity);
    std::vector<std::vector<uint32_t>> points = c.points;
    // Builds 31 points whose only separable position is 0, while the candidates for a leaf of 31
    // run from 16 to 29.
    if (points.empty()) {
      points.push_back({1, 1});
      for (int i = 0; i < 30; i++) points.push_back({9, 9});
    }
    cRTreeLeafNode leaf, sibling;
    bench.FillLeaf(leaf, points);
    sibling.Init(&bench.mHeader, true);
    EXPECT_TRUE(leaf.SplitDisMbrs(sibling)) << c.name;
    EXPECT_EQ(ValuesOf(leaf), c.kept) << c.name;
    EXPECT_EQ(leaf.mItemCount + sibling.mItemCount, points.size()) << c.name;
  }
}

// The box of a run of points, gathered in words where every coordinate is one, must be the one the points
// give coordinate by coordinate.
TEST(LeafBox, IsTheSmallestAndLargestCoordinateOfTheRun) {
  const struct {
    uint32_t dimension;
    int32_t bits;
  } spaces[] = {{2, 16}, {3, 32}, {1, 40}};
  std::mt19937 random(3);
  for (const auto& c : spaces) {
    cNodeBench bench(c.dimension, c.bits, 30, 30);
    std::vector<std::vector<uint32_t>> points(30, std::vector<uint32_t>(c.dimension));
    for (auto& point : points) {
      // Shifting a 32-bit 1 by 32 or more is undefined, so wide coordinates take the full random
      // word.
      for (auto& word : point) word = c.bits < 32 ? random() % (1u << c.bits) : random();
    }
    cRTreeLeafNode leaf;
    bench.FillLeaf(leaf, points);
    cTuple low(bench.mHeader.GetSpaceDescriptor()), high(bench.mHeader.GetSpaceDescriptor());
    // The whole leaf, a single point and an inner stretch, both ends included. low and high are
    // reused, so GetMbr must replace the former box rather than extend it.
    for (const auto& run : {std::pair<uint32_t, uint32_t>{0, 29}, {4, 4}, {7, 19}}) {
      std::vector<uint32_t> expectedLow = points[run.first], expectedHigh = points[run.first];
      for (uint32_t i = run.first; i <= run.second; i++) {
        for (uint32_t d = 0; d < c.dimension; d++) {
          expectedLow[d] = std::min(expectedLow[d], points[i][d]);
          expectedHigh[d] = std::max(expectedHigh[d], points[i][d]);
        }
      }
      leaf.GetMbr(run.first, run.second, low, high);
      EXPECT_EQ(WordsOf(low), expectedLow) << c.dimension << " x " << c.bits << " from " << run.first;
      EXPECT_EQ(WordsOf(high), expectedHigh) << c.dimension << " x " << c.bits << " from " << run.first;
    }
  }
}

// All low words are 7 and only the high words, 1 0 1 0 1, tell the points apart. Sorting puts
// items 1 and 3 first, and the one separable position lies behind them. A comparison of low words
// alone would take the five points for copies.
TEST(LeafSplitFallback, CoordinatesDifferingAboveTheLowestWordAreSeparable) {
  cNodeBench bench(1, 40, 30, 4);
  cRTreeLeafNode leaf, sibling;
  bench.FillLeaf(leaf, {{7}, {7}, {7}, {7}, {7}});
  const uint32_t highWords[] = {1, 0, 1, 0, 1};
  for (uint32_t i = 0; i < 5; i++) leaf.mItems[i]->GetTuple().GetValue(0).SetWord(1, highWords[i]);
  sibling.Init(&bench.mHeader, true);
  EXPECT_TRUE(leaf.SplitDisMbrs(sibling));
  EXPECT_EQ(ValuesOf(leaf), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(ValuesOf(sibling), (std::vector<int32_t>{0, 2, 4}));
}

// With no separable position, item 0 stays and the others move, which fills the sibling exactly to
// its capacity. Both boxes are the point (4, 4), hence the false result.
TEST(LeafSplitFallback, CopiesOfOnePointLeaveOneInTheLeaf) {
  for (uint32_t capacity : {1u, 2u, 30u}) {
    cNodeBench bench(2, 32, 30, capacity);
    cRTreeLeafNode leaf, sibling;
    bench.FillLeaf(leaf, std::vector<std::vector<uint32_t>>(capacity + 1, {4, 4}));
    sibling.Init(&bench.mHeader, true);
    EXPECT_FALSE(leaf.SplitDisMbrs(sibling)) << "the parts share their box; capacity " << capacity;
    EXPECT_EQ(ValuesOf(leaf), (std::vector<int32_t>{0})) << capacity;
    EXPECT_EQ(sibling.mItemCount, capacity) << capacity;
  }
}

TEST(LeafSplitFallback, CapacityOneDividesTwoPointsAtPositionZero) {
  cNodeBench bench(2, 32, 30, 1);
  cRTreeLeafNode leaf, sibling;
  bench.FillLeaf(leaf, {{9, 1}, {2, 8}});
  sibling.Init(&bench.mHeader, true);
  EXPECT_TRUE(leaf.SplitDisMbrs(sibling));
  EXPECT_EQ(leaf.mItemCount, 1u);
  EXPECT_EQ(sibling.mItemCount, 1u);
}

}  // namespace
