#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "NodeAlgorithmSupport.h"
#include "TestSupport.h"
#include "TreeAlgorithmSupport.h"
#include "common/cHyperRectangle.h"
#include "header/cLimits.h"

namespace {

typedef std::vector<std::vector<std::vector<uint32_t>>> tBoxes;

// Chooses among `boxes` (2-D, 16 bits) for `point`.
struct Choice {
  Choice(const tBoxes& boxes, const std::vector<uint32_t>& point, int32_t bits = 16)
      : mBench(2, bits, 60, 60), mPoint(mBench.mHeader.GetSpaceDescriptor()) {
    mBench.FillNode(mNode, boxes);
    cNodeBench::SetWords(mPoint, point);
    mWidened = mNode.ChooseSubtree(mPoint, mPosition);
  }
  std::vector<std::vector<uint32_t>> Chosen() const {
    return {WordsOf(mNode.mItems[mPosition]->GetTuple()), WordsOf(mNode.mItems[mPosition]->GetSecondTuple())};
  }
  cNodeBench mBench;
  tInnerNode mNode;
  cTuple mPoint;
  uint32_t mPosition = 99;
  bool mWidened = false;
};

TEST(ChooseSubtree, TheFirstBoxHoldingThePointWinsUnchanged) {
  // The point lies on the border of both boxes.
  Choice choice({{{0, 0}, {4, 4}}, {{4, 4}, {8, 8}}, {{4, 0}, {9, 9}}}, {4, 4});
  EXPECT_FALSE(choice.mWidened);
  EXPECT_EQ(choice.mPosition, 0u);
  EXPECT_EQ(choice.Chosen(), (std::vector<std::vector<uint32_t>>{{0, 0}, {4, 4}}));
  EXPECT_EQ(choice.mBench.OverlapCount(), 0u);
}

TEST(ChooseSubtree, TheSmallestOverlapFreeEnlargementIsStored) {
  // Widening the far box (0) to the point would cross box 1; box 2 grows least without overlap.
  Choice choice({{{0, 0}, {1, 1}}, {{3, 0}, {4, 9}}, {{6, 6}, {9, 9}}, {{20, 20}, {30, 30}}}, {6, 5});
  EXPECT_TRUE(choice.mWidened);
  EXPECT_EQ(choice.mPosition, 2u);
  EXPECT_EQ(choice.Chosen(), (std::vector<std::vector<uint32_t>>{{6, 5}, {9, 9}}));
  EXPECT_EQ(choice.mBench.OverlapCount(), 0u);
}

TEST(ChooseSubtree, WithoutAnOverlapFreeOptionTheSmallestOverlapWinsAndIsCounted) {
  // The boxes overlap, so every enlargement does: box 0 widened crosses box 1 by 6 x 9, box 1 widened
  // crosses box 0 by 11 x 4.
  Choice choice({{{5, 5}, {15, 12}}, {{0, 0}, {10, 8}}}, {20, 0});
  EXPECT_TRUE(choice.mWidened);
  EXPECT_EQ(choice.mPosition, 1u);
  EXPECT_EQ(choice.Chosen(), (std::vector<std::vector<uint32_t>>{{0, 0}, {20, 8}}));
  EXPECT_EQ(choice.mBench.OverlapCount(), 1u);
}

TEST(ChooseSubtree, MeasuresOfOneOrMoreStillChooseAValidEntry) {
  // In a 1-bit space every box has a volume of at least 1.0: no measure beats the bound.
  Choice choice({{{0, 0}, {0, 0}}, {{1, 1}, {1, 1}}}, {0, 1}, 1);
  EXPECT_TRUE(choice.mWidened);
  EXPECT_EQ(choice.mPosition, 0u);
  EXPECT_EQ(choice.Chosen(), (std::vector<std::vector<uint32_t>>{{0, 0}, {0, 1}}));
  EXPECT_EQ(choice.mBench.OverlapCount(), 0u) << "an overlap-free option existed";
}

namespace {

// More copies of one box than the choice tries before its full search, then a box far from them.
const uint32_t kCopies = 40;
tBoxes ManyCopiesThenFar() {
  tBoxes boxes(kCopies, {{0, 0}, {1, 1}});
  boxes.push_back({{10, 10}, {20, 20}});
  return boxes;
}

// `boxes` followed by boxes far from them, enough that the choice tries the enlargements in volume order
// before it would measure the whole node.
tBoxes ThenFarBoxes(tBoxes boxes) {
  for (uint32_t i = 0; i < 16; i++) boxes.push_back({{100 + 2 * i, 100}, {101 + 2 * i, 101}});
  return boxes;
}

}  // namespace

// The insertion tries the enlargements smallest first and measures only those against every entry; the
// cases where that order and the rule's entry order could part.
TEST(ChooseSubtree, TriesInVolumeOrderYetChoosesByTheRule) {
  const struct {
    const char* what;
    tBoxes boxes;
    std::vector<uint32_t> point;
    uint32_t position;
    std::vector<std::vector<uint32_t>> chosen;
  } cases[] = {
      {"equal overlap-free enlargements: the first entry wins",
       ThenFarBoxes({{{0, 0}, {1, 1}}, {{9, 0}, {10, 1}}}),
       {5, 0},
       0,
       {{0, 0}, {5, 1}}},
      {"the smallest enlargement crosses a box: the next smallest free one wins",
       ThenFarBoxes({{{3, 1}, {4, 2}}, {{5, 1}, {9, 9}}, {{30, 30}, {31, 31}}}),
       {5, 0},
       1,
       {{5, 0}, {9, 9}}},
      {"more small crossing enlargements than are tried first: the free one is still found",
       ManyCopiesThenFar(),
       {2, 2},
       kCopies,
       {{2, 2}, {20, 20}}},
  };
  for (const auto& c : cases) {
    Choice choice(c.boxes, c.point);
    EXPECT_TRUE(choice.mWidened) << c.what;
    EXPECT_EQ(choice.mPosition, c.position) << c.what;
    EXPECT_EQ(choice.Chosen(), c.chosen) << c.what;
    EXPECT_EQ(choice.mBench.OverlapCount(), 0u) << c.what;
  }
}

namespace {

// The rule measured the plain way, every enlargement against every entry in entry order. `overlapFree`
// tells whether some enlargement (or a box holding the point) overlaps no other entry.
uint32_t PlainChoice(const tInnerNode& node, const cTuple& point, bool& overlapFree) {
  const auto lowOf = [&node](uint32_t k) -> const cTuple& { return node.mItems[k]->GetTuple(); };
  const auto highOf = [&node](uint32_t k) -> const cTuple& { return node.mItems[k]->GetSecondTuple(); };
  overlapFree = true;
  for (uint32_t j = 0; j < node.mItemCount; j++) {
    if (point.IsInRectangle(lowOf(j), highOf(j))) return j;
  }
  cTuple low(point.GetSpaceDescriptor()), high(point.GetSpaceDescriptor());
  uint32_t position = 0;
  for (const double bound : {1.0, std::numeric_limits<double>::infinity()}) {
    double smallestVolume = bound, smallestOverlap = bound;
    bool taken = false, seen = false;
    for (uint32_t j = 0; j < node.mItemCount; j++) {
      low = lowOf(j);
      high = highOf(j);
      point.ExtendMbr(low, high);
      bool free = true;
      double overlap = 0.0;
      for (uint32_t k = 0; k < node.mItemCount; k++) {
        if (k == j || !cHyperRectangle::IsIntersected(low, high, lowOf(k), highOf(k))) continue;
        free = false;
        overlap += cHyperRectangle::IntersectionVolume(low, high, lowOf(k), highOf(k));
      }
      bool better = false;
      if (free) {
        seen = true;
        better = cHyperRectangle::Volume(low, high) < smallestVolume;
        if (better) smallestVolume = cHyperRectangle::Volume(low, high);
      } else if (!seen && overlap < smallestOverlap) {
        better = true;
        smallestOverlap = overlap;
      }
      if (better) {
        position = j;
        taken = true;
      }
    }
    if (bound == 1.0) overlapFree = seen;
    if (taken) break;
  }
  return position;
}

}  // namespace

TEST(ChooseSubtree, AgreesWithThePlainSearchOnRandomNodes) {
  // Few distinct coordinates make equal volumes, touching boxes and shared corners common.
  const struct {
    uint32_t dimension;
    int32_t bits;
    uint32_t values;
  } spaces[] = {{2, 16, 1u << 16}, {2, 16, 8}, {3, 8, 5}, {2, 1, 2}, {4, 32, 6}, {5, 12, 4}};
  std::mt19937 random(11);
  for (const auto& space : spaces) {
    for (uint32_t trial = 0; trial < 300; trial++) {
      cNodeBench bench(space.dimension, space.bits, 60, 60);
      const uint32_t count = 1 + random() % 40;
      tBoxes boxes(count);
      for (auto& box : boxes) {
        box.assign(2, std::vector<uint32_t>(space.dimension));
        for (uint32_t d = 0; d < space.dimension; d++) {
          uint32_t a = random() % space.values, b = random() % space.values;
          box[0][d] = std::min(a, b);
          box[1][d] = std::max(a, b);
        }
      }
      tInnerNode node;
      bench.FillNode(node, boxes);
      cTuple point(bench.mHeader.GetSpaceDescriptor());
      std::vector<uint32_t> words(space.dimension);
      for (auto& word : words) word = random() % space.values;
      cNodeBench::SetWords(point, words);
      bool overlapFree = false;
      const uint32_t expected = PlainChoice(node, point, overlapFree);
      cTuple low(bench.mHeader.GetSpaceDescriptor()), high(bench.mHeader.GetSpaceDescriptor());
      low = node.mItems[expected]->GetTuple();
      high = node.mItems[expected]->GetSecondTuple();
      point.ExtendMbr(low, high);
      uint32_t position = 0;
      node.ChooseSubtree(point, position);
      ASSERT_EQ(position, expected) << space.dimension << "-D, " << space.values << " values, trial " << trial;
      EXPECT_EQ(WordsOf(node.mItems[position]->GetTuple()), WordsOf(low)) << "trial " << trial;
      EXPECT_EQ(WordsOf(node.mItems[position]->GetSecondTuple()), WordsOf(high)) << "trial " << trial;
      EXPECT_EQ(bench.OverlapCount(), overlapFree ? 0u : 1u) << "trial " << trial;
    }
  }
}

TEST(NodeEntries, InsertItemMovesReferencesAndLinksNotItems) {
  cNodeBench bench(2, 16, 3, 30);
  tInnerNode node;
  bench.FillNode(node, {{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}}});
  cRTreeItem* const firstSlot = node.mItems[0];
  cRTreeItem* const secondSlot = node.mItems[1];
  cRTreeItem item;
  item.Resize(&bench.mHeader);
  cNodeBench::SetWords(item.GetTuple(), {5, 5});
  cNodeBench::SetWords(item.GetSecondTuple(), {6, 6});
  EXPECT_TRUE(node.InsertItem(1, item, 0x80000007u));
  EXPECT_EQ(LinksOf(node), (std::vector<uint32_t>{100, 0x80000007u, 101}));
  EXPECT_EQ(node.mItems[0], firstSlot);
  EXPECT_EQ(node.mItems[2], secondSlot) << "the moved entry keeps its item object";
  EXPECT_EQ(WordsOf(node.mItems[1]->GetSecondTuple()), (std::vector<uint32_t>{6, 6}));
  EXPECT_FALSE(node.AddItem(item, 9)) << "four entries exceed the capacity of three";
  EXPECT_EQ(node.mItemCount, 4u);
  EXPECT_EQ(node.mLinks[3], 9u);
}

// The header fields an insertion moves.
struct cCounts {
  explicit cCounts(const cRTreeHeader& h)
      : mLastNodeIndex(h.mLastNodeIndex),
        mRootIndex(h.mRootIndex),
        mHeight(h.mHeight),
        mInnerNodes(h.mInnerNodeCount),
        mLeafNodes(h.mLeafNodeCount),
        mInnerItems(h.mInnerItemCount),
        mLeafItems(h.mLeafItemCount) {}
  bool operator==(const cCounts& o) const {
    return mLastNodeIndex == o.mLastNodeIndex && mRootIndex == o.mRootIndex && mHeight == o.mHeight &&
           mInnerNodes == o.mInnerNodes && mLeafNodes == o.mLeafNodes && mInnerItems == o.mInnerItems &&
           mLeafItems == o.mLeafItems;
  }
  int32_t mLastNodeIndex, mRootIndex, mHeight;
  uint32_t mInnerNodes, mLeafNodes, mInnerItems, mLeafItems;
};

// An inner entry: the lowest words of its box's corners and its child link.
struct cEntry {
  std::vector<uint32_t> low, high;
  uint32_t link;
  bool operator==(const cEntry& o) const { return low == o.low && high == o.high && link == o.link; }
};
void PrintTo(const cEntry& e, std::ostream* os) {
  *os << "{" << ::testing::PrintToString(e.low) << "-" << ::testing::PrintToString(e.high) << " -> 0x" << std::hex
      << e.link << std::dec << "}";
}

// Two dimensions of 32 bits; 64-byte nodes, the smallest with room for 3 inner entries, hold 4 leaf items.
class InsertTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    SizeHeader(mHeader, {32, 32}, 64);
    ASSERT_EQ(mHeader.mInnerItemCapacity, 3u);
    ASSERT_EQ(mHeader.mLeafItemCapacity, 4u);
    mTree.reset(new cTreeOnFile(mHeader));
    ASSERT_TRUE(mTree->IsReady());
  }
  void InsertDiagonal(uint64_t first, uint64_t last) {
    for (uint64_t i = first; i <= last; i++) ASSERT_TRUE(mTree->Insert({i, i}, static_cast<int32_t>(i)));
  }
  // The entries of inner node `index` in the file's bytes.
  std::vector<cEntry> StoredEntries(const std::vector<uint8_t>& file, uint32_t index) {
    tInnerNode node;
    node.Init(&mTree->Header(), false);
    EXPECT_TRUE(ReadStoredNode(file, mTree->Header(), index, node)) << "node " << index;
    std::vector<cEntry> entries;
    for (uint32_t i = 0; i < node.mItemCount; i++) {
      entries.push_back({LowWords(node.mItems[i]->GetTuple()), LowWords(node.mItems[i]->GetSecondTuple()),
                         node.mLinks[i]});
    }
    return entries;
  }
  std::vector<cEntry> StoredEntries(uint32_t index) { return StoredEntries(mTree->StoredBytes(), index); }

  cRTreeHeader mHeader;
  std::unique_ptr<cTreeOnFile> mTree;
};

TEST_F(InsertTest, FirstPointGivesTheRootOneEntryOverTheFirstLeaf) {
  ASSERT_TRUE(mTree->Insert({5, 7}, 11));
  const cRTreeHeader& header = mTree->Header();
  EXPECT_EQ(header.mInnerItemCount, 1u);
  EXPECT_EQ(header.mLeafItemCount, 1u);
  EXPECT_EQ(header.mLastNodeIndex, 1) << "no node is allocated";
  const std::vector<uint8_t> file = mTree->StoredBytes();
  EXPECT_EQ(StoredEntries(file, 0), (std::vector<cEntry>{{{5, 7}, {5, 7}, 0x80000001u}}));
  cRTreeLeafNode leaf;
  leaf.Init(&mTree->Header(), true);
  ASSERT_TRUE(ReadStoredNode(file, mTree->Header(), 1, leaf));
  ASSERT_EQ(leaf.mItemCount, 1u);
  EXPECT_EQ(leaf.mItems[0]->mData, 11);
}

TEST_F(InsertTest, AFullLeafSplitsOnTheNextPoint) {
  InsertDiagonal(1, 4);
  EXPECT_EQ(mTree->Header().mLeafNodeCount, 1u) << "a leaf at capacity is written without a split";
  InsertDiagonal(5, 5);
  const cRTreeHeader& header = mTree->Header();
  EXPECT_EQ(header.mLastNodeIndex, 2);
  EXPECT_EQ(header.mLeafNodeCount, 2u);
  EXPECT_EQ(header.mInnerItemCount, 2u);
  EXPECT_EQ(header.mHeight, 1);
  EXPECT_EQ(StoredEntries(0), (std::vector<cEntry>{{{1, 1}, {4, 4}, 0x80000001u}, {{5, 5}, {5, 5}, 0x80000002u}}))
      << "the old entry narrowed, the sibling's behind it";
  EXPECT_EQ(mTree->Problems(), "");
}

TEST_F(InsertTest, ASplitRootGrowsANewRootOverItAndItsSibling) {
  // Leaves of 1-4, 5-8 and 9-12 fill the root; the next leaf split gives it a fourth entry.
  InsertDiagonal(1, 12);
  const cCounts before(mTree->Header());
  ASSERT_EQ(before.mHeight, 1);
  ASSERT_EQ(StoredEntries(0).size(), 3u);
  InsertDiagonal(13, 13);
  const cCounts after(mTree->Header());
  EXPECT_EQ(after.mLastNodeIndex, before.mLastNodeIndex + 3);
  EXPECT_EQ(after.mLeafNodes, before.mLeafNodes + 1);
  EXPECT_EQ(after.mInnerNodes, before.mInnerNodes + 2);
  EXPECT_EQ(after.mInnerItems, before.mInnerItems + 3);
  EXPECT_EQ(after.mHeight, 2);
  EXPECT_EQ(after.mRootIndex, after.mLastNodeIndex);
  const uint32_t sibling = static_cast<uint32_t>(after.mLastNodeIndex - 1);
  const std::vector<uint8_t> file = mTree->StoredBytes();
  EXPECT_EQ(StoredEntries(file, static_cast<uint32_t>(after.mRootIndex)),
            (std::vector<cEntry>{{{1, 1}, {8, 8}, 0u}, {{9, 9}, {13, 13}, sibling}}))
      << "the old root first, then its sibling";
  EXPECT_EQ(StoredEntries(file, 0).size(), 2u) << "the split divides the four entries two and two";
  EXPECT_EQ(StoredEntries(file, sibling).size(), 2u);
  EXPECT_EQ(mTree->Problems(), "");
  EXPECT_EQ(mTree->Query({0, 0}, {20, 20}), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

TEST_F(InsertTest, APointOnAnEntrysBorderIsTakenWithoutAnInnerWrite) {
  InsertDiagonal(1, 1);
  InsertDiagonal(5, 5);
  cCacheStatistics& statistics = mTree->Tree().GetCacheStatistics();
  statistics.Reset();
  ASSERT_TRUE(mTree->Insert({5, 3}, 9));
  EXPECT_EQ(statistics.mNodeWrites[1].GetValue(), 0u);
  EXPECT_EQ(statistics.mLeafNodeWrites[1].GetValue(), 1u);
  EXPECT_EQ(StoredEntries(0), (std::vector<cEntry>{{{1, 1}, {5, 5}, 0x80000001u}}));
}

TEST_F(InsertTest, OnePointStoredBeyondTheLeafCapacityKeepsEveryCopy) {
  for (int32_t i = 0; i < 40; i++) ASSERT_TRUE(mTree->Insert({8, 8}, i));
  ASSERT_TRUE(mTree->Insert({9, 9}, 40));
  EXPECT_EQ(mTree->Find({8, 8}).size(), 40u);
  EXPECT_EQ(mTree->Find({9, 9}), (std::vector<int32_t>{40}));
  EXPECT_EQ(mTree->Header().mLeafItemCount, 41u);
  EXPECT_EQ(mTree->Problems(), "");
}

TEST_F(InsertTest, RefusedWithoutAWritableFile) {
  InsertDiagonal(1, 5);
  ASSERT_TRUE(mTree->Reopen(true));
  const cCounts readOnly(mTree->Header());
  EXPECT_FALSE(mTree->Insert({2, 2}, 0)) << "read-only";
  EXPECT_TRUE(cCounts(mTree->Header()) == readOnly);

  std::unique_ptr<cRTree> unattached(cRTree::Build(mHeader));
  ASSERT_NE(unattached, nullptr);
  cRTreeLeafItem item(unattached->GetHeader());
  EXPECT_FALSE(unattached->Insert(item)) << "no file";
  EXPECT_FALSE(unattached->Create("missing/dir/tree.kv", 20, -1));
  EXPECT_FALSE(unattached->Insert(item)) << "failed create";
  EXPECT_EQ(unattached->GetHeader()->mLeafItemCount, 0u);
}

TEST_F(InsertTest, RefusesAPointOfAnotherSpace) {
  InsertDiagonal(1, 2);
  const cCounts before(mTree->Header());
  for (const std::vector<int32_t>& bits : {std::vector<int32_t>{32, 32, 32}, std::vector<int32_t>{32, 16}}) {
    cRTreeHeader other;
    SizeHeader(other, bits);
    cRTreeLeafItem item(&other);
    EXPECT_FALSE(mTree->Tree().Insert(item)) << bits.size() << " dimensions, bits " << bits[1];
  }
  EXPECT_TRUE(cCounts(mTree->Header()) == before);
  EXPECT_EQ(mTree->Problems(), "");
}

// Copies of one point, and points in descending order, split the same corner of the tree again and again.
// A split inner node keeps two of its four entries and has room again, so the height grows with the
// logarithm of the count rather than with every leaf split.
TEST_F(InsertTest, DescendingPointsAndCopiesOfOnePointKeepTheTreeShallow) {
  const uint64_t COUNT = 5000;
  for (bool copies : {false, true}) {
    mTree.reset();
    mTree.reset(new cTreeOnFile(mHeader));
    ASSERT_TRUE(mTree->IsReady());
    const auto pointOf = [copies, COUNT](uint64_t i) { return copies ? tPoint{7, 7} : tPoint{COUNT - i, COUNT - i}; };
    for (uint64_t i = 0; i < COUNT; i++) ASSERT_TRUE(mTree->Insert(pointOf(i), static_cast<int32_t>(i))) << i;
    const char* what = copies ? "copies" : "descending";
    EXPECT_LE(mTree->Header().mHeight, 16) << what;
    EXPECT_EQ(mTree->Header().mLeafItemCount, COUNT) << what;
    EXPECT_EQ(mTree->Problems(), "") << what;
    std::vector<int32_t> found = mTree->Query({0, 0}, {COUNT, COUNT});
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found.size(), COUNT) << what;
    for (uint64_t i = 0; i < COUNT; i++) ASSERT_EQ(found[i], static_cast<int32_t>(i)) << what;
    for (uint64_t i = 0; i < COUNT; i += 499) EXPECT_FALSE(mTree->Find(pointOf(i)).empty()) << what << " " << i;
  }
}

// A sound tree of the greatest height, written node by node into the file of a closed tree. A spine of full
// inner nodes leads to a full leaf of the points 0..3 on the diagonal; beside the spine node of every level,
// two chains of one-entry nodes lead to a leaf of one point each, far up the diagonal.
class cTallTree {
 public:
  static const uint32_t LEAF_LEVEL = static_cast<uint32_t>(cLimits::MAX_HEIGHT);

  explicit cTallTree(cRTreeHeader& header) : mHeader(header), mRecord(new cCharStream()) {}

  // Writes the nodes, from the root down, and makes the header's counts theirs.
  void Build() {
    Spine(0);
    mHeader.mRootIndex = 0;
    mHeader.mLastNodeIndex = static_cast<int32_t>(mInnerNodes + mLeafNodes) - 1;
    mHeader.mHeight = static_cast<int32_t>(LEAF_LEVEL);
    mHeader.mInnerNodeCount = mInnerNodes;
    mHeader.mLeafNodeCount = mLeafNodes;
    mHeader.mInnerItemCount = mInnerItems;
    mHeader.mLeafItemCount = mLeafItems;
  }
  // The node area of the file.
  const std::vector<uint8_t>& Nodes() const { return mNodes; }
  // The point of the side chain `side` (0 or 1) beside the spine node of `level`.
  static tPoint SidePoint(uint32_t level, uint32_t side) { return {1000 + 2 * level + side, 1000 + 2 * level + side}; }

 private:
  uint32_t Spine(uint32_t level) {
    tInnerNode node;
    const uint32_t index = NewInnerNode(node);
    for (uint32_t side = 0; side < 2; side++) {
      const tPoint point = SidePoint(level, side);
      Add(node, point, point, Chain(level + 1, point));
    }
    if (level + 1 < LEAF_LEVEL) {
      Add(node, {0, 0}, SidePoint(LEAF_LEVEL - 1, 1), Spine(level + 1));
    } else {
      Add(node, {0, 0}, {3, 3}, Leaf({{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    }
    Store(node, index);
    return index;
  }
  uint32_t Chain(uint32_t level, const tPoint& point) {
    if (level == LEAF_LEVEL) return Leaf({point});
    tInnerNode node;
    const uint32_t index = NewInnerNode(node);
    Add(node, point, point, Chain(level + 1, point));
    Store(node, index);
    return index;
  }
  uint32_t Leaf(const std::vector<tPoint>& points) {
    cRTreeLeafNode leaf;
    leaf.Init(&mHeader, true);
    leaf.mItemCount = 0;
    const uint32_t index = mInnerNodes + mLeafNodes++;
    cRTreeLeafItem item(&mHeader);
    for (const tPoint& point : points) {
      SetPoint(item.GetTuple(), point);
      item.mData = static_cast<int32_t>(point[0]);
      leaf.AppendItem(item, 0);
      mLeafItems++;
    }
    Store(leaf, index);
    return index | LEAF_FLAG;
  }
  uint32_t NewInnerNode(tInnerNode& node) {
    node.Init(&mHeader, false);
    node.mItemCount = 0;
    return mInnerNodes++ + mLeafNodes;
  }
  void Add(tInnerNode& node, const tPoint& low, const tPoint& high, uint32_t link) {
    cRTreeItem item;
    item.Resize(&mHeader);
    SetPoint(item.GetTuple(), low);
    SetPoint(item.GetSecondTuple(), high);
    node.AppendItem(item, link);
    mInnerItems++;
  }
  template <class TNode>
  void Store(const TNode& node, uint32_t index) {
    mRecord->SetPosition(0);
    ASSERT_TRUE(node.Write(mRecord.get()));
    const size_t offset = size_t(index) * mHeader.mNodeSize;
    if (mNodes.size() < offset + mHeader.mNodeSize) mNodes.resize(offset + mHeader.mNodeSize);
    std::copy(mRecord->GetBuffer(), mRecord->GetBuffer() + mRecord->GetCursor(), mNodes.begin() + offset);
  }

  cRTreeHeader& mHeader;
  std::unique_ptr<cCharStream> mRecord;
  std::vector<uint8_t> mNodes;
  uint32_t mInnerNodes = 0, mLeafNodes = 0, mInnerItems = 0, mLeafItems = 0;
};

TEST_F(InsertTest, ARootThatMayNotGrowRefusesOnlyThePointsThatWouldSplitIt) {
  cTallTree tall(mTree->Header());
  ASSERT_NO_FATAL_FAILURE(tall.Build());
  mTree->Tree().Close();  // the header with the tall tree's counts
  {
    std::fstream file(cTreeOnFile::FILE_NAME, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(mTree->Header().mHeaderSize));
    file.write(reinterpret_cast<const char*>(tall.Nodes().data()), static_cast<std::streamsize>(tall.Nodes().size()));
  }
  ASSERT_TRUE(mTree->Reopen(false));
  ASSERT_EQ(mTree->Header().mHeight, int32_t{cLimits::MAX_HEIGHT});
  ASSERT_EQ(mTree->Problems(), "");

  const cCounts before(mTree->Header());
  EXPECT_FALSE(mTree->Insert({1, 2}, -1)) << "the full leaf's split would climb to the root";
  EXPECT_TRUE(cCounts(mTree->Header()) == before);
  EXPECT_FALSE(mTree->Tree().IsDamaged());
  const tPoint side = cTallTree::SidePoint(0, 1);
  EXPECT_TRUE(mTree->Insert(side, 7)) << "a path with room still takes points";
  EXPECT_EQ(mTree->Problems(), "");
  EXPECT_EQ(mTree->Find(side), (std::vector<int32_t>{static_cast<int32_t>(side[0]), 7}));
  EXPECT_EQ(mTree->Find({1, 2}), (std::vector<int32_t>{}));
  ASSERT_TRUE(mTree->Reopen(false)) << "the stored height stays within the limit";
}

// With two entries per inner node, copies of one point cannot be separated: the node that keeps two
// entries of one box is chosen again and splits again, so the tree grows a level every few copies until the
// height limit refuses the next split. What is stored stays sound and whole.
TEST_F(InsertTest, CapacityTwoTreeOfCopiesStopsAtTheHeightLimitAndStaysSound) {
  SizeHeader(mHeader, {32, 32}, 44);
  ASSERT_EQ(mHeader.mInnerItemCapacity, 2u);
  ASSERT_EQ(mHeader.mLeafItemCapacity, 3u);
  mTree.reset();
  mTree.reset(new cTreeOnFile(mHeader));
  ASSERT_TRUE(mTree->IsReady());
  int32_t stored = 0;
  while (stored < 100000 && mTree->Insert({7, 7}, stored)) stored++;
  ASSERT_LT(stored, 100000);
  EXPECT_EQ(mTree->Header().mHeight, int32_t{cLimits::MAX_HEIGHT});
  const cCounts before(mTree->Header());
  EXPECT_FALSE(mTree->Insert({7, 7}, -1));
  EXPECT_TRUE(cCounts(mTree->Header()) == before);
  EXPECT_FALSE(mTree->Tree().IsDamaged());
  EXPECT_EQ(mTree->Problems(), "");
  EXPECT_EQ(mTree->Find({7, 7}).size(), static_cast<size_t>(stored));
  ASSERT_TRUE(mTree->Reopen(true));
  EXPECT_EQ(mTree->Find({7, 7}).size(), static_cast<size_t>(stored));
}

// A tree of one inner root entry over leaf 1 holding three points, closed; its file patched, then reopened.
class DamagedInsertTest : public InsertTest {
 protected:
  void Patch(uint32_t node, uint32_t offset, uint32_t word) {
    InsertDiagonal(1, 3);
    const uint64_t position =
        uint64_t(mTree->Header().mHeaderSize) + uint64_t(node) * mTree->Header().mNodeSize + offset;
    mTree->Tree().Close();
    std::fstream file(cTreeOnFile::FILE_NAME, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(position));
    file.write(reinterpret_cast<const char*>(&word), sizeof word);
    file.close();
    ASSERT_TRUE(mTree->Reopen(false));
  }
  void ExpectRefusedAndDamaged() {
    const cCounts before(mTree->Header());
    EXPECT_FALSE(mTree->Insert({2, 2}, 0));
    EXPECT_TRUE(cCounts(mTree->Header()) == before) << "no count moves";
    EXPECT_TRUE(mTree->Tree().IsDamaged());
    EXPECT_FALSE(mTree->Insert({2, 2}, 0)) << "a damaged tree takes nothing more";
  }
};

// Root record: the count word, one 16-byte entry, then its link.
const uint32_t ROOT_LINK_OFFSET = 4 + 16;

TEST_F(DamagedInsertTest, AnUnreadableLeafStopsTheInsertion) {
  Patch(1, 0, LEAF_FLAG | 200);  // more items than a leaf holds
  ExpectRefusedAndDamaged();
}

TEST_F(DamagedInsertTest, ALinkBeyondTheNodesStopsTheInsertion) {
  Patch(0, ROOT_LINK_OFFSET, LEAF_FLAG | 9);
  ExpectRefusedAndDamaged();
}

TEST_F(DamagedInsertTest, ALinkOfTheWrongKindForItsLevelStopsTheInsertion) {
  Patch(0, ROOT_LINK_OFFSET, 1);  // leaf 1 linked as an inner node
  ExpectRefusedAndDamaged();
}

}  // namespace
