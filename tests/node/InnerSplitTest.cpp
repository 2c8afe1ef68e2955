#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "NodeAlgorithmSupport.h"

namespace {

typedef std::vector<std::vector<std::vector<uint32_t>>> tBoxes;

// Splits a node of the given 1-D boxes {low, high} in a space of `bits` bits; links 100 + i.
struct Split1D {
  Split1D(int32_t bits, const std::vector<std::vector<uint32_t>>& ranges)
      : mBench(1, bits, uint32_t(ranges.size()) - 1, 30) {
    tBoxes boxes;
    for (const auto& r : ranges) boxes.push_back({{r[0]}, {r[1]}});
    mBench.FillNode(mNode, boxes);
    mSibling.Init(&mBench.mHeader, false);
    mNode.SplitDisMbrs(mSibling);
  }
  cNodeBench mBench;
  tInnerNode mNode;
  tInnerNode mSibling;
};

TEST(InnerSplit, SeparableEntriesDivideAtTheCentre) {
  // 31 boxes apart along x, in reverse order, all spanning the same y range.
  cNodeBench bench(2, 32, 30, 30);
  tBoxes boxes;
  for (uint32_t i = 0; i < 31; i++) boxes.push_back({{(30 - i) * 10, 0}, {(30 - i) * 10 + 5, 5}});
  tInnerNode node, sibling;
  bench.FillNode(node, boxes);
  sibling.Init(&bench.mHeader, false);
  node.SplitDisMbrs(sibling);
  std::vector<uint32_t> kept, moved;
  for (uint32_t i = 0; i < 16; i++) kept.push_back(130 - i);
  for (uint32_t i = 16; i < 31; i++) moved.push_back(130 - i);
  EXPECT_EQ(LinksOf(node), kept) << "the 16 lowest boxes stay, links with them";
  EXPECT_EQ(LinksOf(sibling), moved);
  EXPECT_EQ(bench.OverlapCount(), 0u);
}

TEST(InnerSplit, SortIsStableByTheHighCornerAndMovesLinks) {
  cNodeBench bench(2, 32, 30, 30);
  tInnerNode node;
  bench.FillNode(node, {{{0, 0}, {9, 4}}, {{0, 0}, {3, 4}}, {{0, 0}, {9, 2}}, {{0, 0}, {3, 1}}});
  node.SortItems(0);
  EXPECT_EQ(LinksOf(node), (std::vector<uint32_t>{101, 103, 100, 102}));
  node.SortItems(1);
  EXPECT_EQ(LinksOf(node), (std::vector<uint32_t>{103, 102, 101, 100}));
  EXPECT_EQ(WordsOf(node.mItems[0]->GetSecondTuple()), (std::vector<uint32_t>{3, 1}));
}

// Every count around the merge widths, with many ties: the order is that of a stable sort, links along.
// One-word coordinates compare as words (keys with the top bit set among them), wider ones as numbers.
TEST(InnerSplit, SortGivesTheStableOrderForEveryCount) {
  const struct {
    int32_t bits;
    uint32_t step;  // between the five keys
  } widths[] = {{8, 1}, {32, 0x40000000u}, {40, 1}};
  std::mt19937 random(11);
  for (const auto& width : widths) {
    for (uint32_t count = 0; count <= 40; count++) {
      cNodeBench bench(1, width.bits, 40, 40);
      std::vector<std::vector<std::vector<uint32_t>>> boxes;
      std::vector<std::pair<uint32_t, uint32_t>> expected;  // (key, link)
      for (uint32_t i = 0; i < count; i++) {
        const uint32_t key = random() % 5 * width.step;
        boxes.push_back({{0}, {key}});
        expected.push_back({key, 100 + i});
      }
      tInnerNode node;
      bench.FillNode(node, boxes);
      node.SortItems(0);
      std::stable_sort(expected.begin(), expected.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<uint32_t> links;
      for (const auto& entry : expected) links.push_back(entry.second);
      EXPECT_EQ(LinksOf(node), links) << count << " entries of " << width.bits << " bits";
    }
  }
}

TEST(InnerSplit, OverlapOnlyTakesTheSmallestIntersectionAndCountsIt) {
  // Candidates 1, 2 then 0: [0,20]|[12,40] overlap 9, [0,30]|[29,40] overlap 2, [0,10]|[5,40] overlap 6.
  Split1D split(16, {{0, 10}, {5, 20}, {12, 30}, {29, 40}});
  EXPECT_EQ(LinksOf(split.mNode), (std::vector<uint32_t>{100, 101, 102}));
  EXPECT_EQ(LinksOf(split.mSibling), (std::vector<uint32_t>{103}));
  EXPECT_EQ(split.mBench.OverlapCount(), 1u);
}

TEST(InnerSplit, SecondPartEntriesInsideTheDivisionBoxStay) {
  // Centre candidate 2 gives [0,50] | [44,60], overlap 7, which no later candidate beats; [45,50] belongs
  // to the second part but lies inside [0,50].
  Split1D split(16, {{0, 47}, {1, 48}, {40, 50}, {45, 50}, {44, 60}});
  EXPECT_EQ(LinksOf(split.mNode), (std::vector<uint32_t>{100, 101, 102, 103}));
  EXPECT_EQ(LinksOf(split.mSibling), (std::vector<uint32_t>{104}));
  EXPECT_EQ(split.mBench.OverlapCount(), 1u);
}

TEST(InnerSplit, IdenticalBoxesEndInOneNode) {
  Split1D split(16, {{5, 9}, {100, 200}, {5, 9}, {300, 400}, {5, 9}});
  const std::vector<uint32_t> kept = LinksOf(split.mNode);
  const std::vector<uint32_t> moved = LinksOf(split.mSibling);
  EXPECT_EQ(kept, (std::vector<uint32_t>{100, 102, 104}));
  EXPECT_EQ(moved, (std::vector<uint32_t>{101, 103}));
}

// Nodes whose division search records nothing are divided at the first candidate position instead.
struct NoDivisionCase {
  const char* name;
  int32_t bits;
  std::vector<std::vector<uint32_t>> ranges;
  std::vector<uint32_t> kept;
};

const NoDivisionCase kNoDivisionCases[] = {
    {"all entries share one box", 16, {{5, 9}, {5, 9}, {5, 9}, {5, 9}, {5, 9}}, {100, 101, 102}},
    // The first disjoint candidate has a volume sum above 1.0; it ends the only dimension untaken.
    {"disjoint but too large", 8, {{0, 60}, {61, 120}, {121, 200}, {201, 255}}, {100, 101}},
};

TEST(InnerSplit, NoRecordedDivisionFallsBackToThePosition) {
  for (const NoDivisionCase& c : kNoDivisionCases) {
    Split1D split(c.bits, c.ranges);
    EXPECT_EQ(LinksOf(split.mNode), c.kept) << c.name;
    EXPECT_EQ(split.mNode.mItemCount + split.mSibling.mItemCount, c.ranges.size()) << c.name;
    EXPECT_EQ(split.mBench.OverlapCount(), 1u) << "no disjoint division was taken: " << c.name;
  }
}

TEST(InnerSplitDeathTest, AnEmptyNodeEndsTheProcess) {
  const auto split = [] {
    dup2(STDERR_FILENO, STDOUT_FILENO);  // the death test matches standard error
    cNodeBench bench(1, 16, 3, 2);
    tInnerNode node, sibling;
    bench.FillNode(node, {});
    sibling.Init(&bench.mHeader, false);
    node.SplitDisMbrs(sibling);
  };
  EXPECT_EXIT(split(), testing::ExitedWithCode(0),
              "^Critical Error: cRTreeNode::SplitDisMbrs\\(\\): One new node has only 0 items!$");
}

}  // namespace
