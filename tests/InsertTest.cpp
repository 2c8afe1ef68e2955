/*
 * Tests insertion from the choice of a box within one inner node up to leaf splits, root growth
 * and refusals on a tree in a file. Choice runs ChooseSubtree on a node filled by hand, while
 * InsertTest uses nodes so small that a few points split them, and reads nodes back from the file
 * after a flush. DamagedInsertTest changes one word of the closed file before the tree goes on.
 * Snapshots in cCounts show whether a refused point left the header's counts alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "NodeAlgorithmSupport.h"
#include "TestSupport.h"
#include "TreeAlgorithmSupport.h"
#include "cHeaderValidator.h"

namespace {

typedef std::vector<std::vector<std::vector<uint32_t>>> tBoxes;

// Chooses among `boxes` (2-D, 16 bits) for `point`.
struct Choice {
  Choice(const tBoxes& boxes, const std::vector<uint32_t>& point, int32_t bits = 16)
      : mBench(2, bits, 30, 30), mPoint(mBench.mHeader.GetSpaceDescriptor()) {
    mBench.FillNode(mNode, boxes);
    cNodeBench::SetWords(mPoint, point);
    // Answers whether the chosen box had to grow; the grown box is written into the node, which is
    // where Chosen reads it.
    mWidened = mNode.ChooseSubtree(mPoint, mPosition);
  }
  std::vector<std::vector<uint32_t>> Chosen() const {
    return {WordsOf(mNode.mItems[mPosition]->GetTuple()), WordsOf(mNode.mItems[mPosition]->GetSecondTuple())};
  }
  // Declared ahead of mPoint, which is built from its header: members are built in the order of
  // declaration.
  cNodeBench mBench;
  tInnerNode mNode;
  cTuple mPoint;
  // Matches no entry of the tests, so a choice that sets no position is noticed.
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
  // Box 3 is no rival either: grown to (6, 5)-(30, 30) it would swallow box 2. The low corner of
  // box 2 moves from (6, 6) to (6, 5).
  EXPECT_EQ(choice.Chosen(), (std::vector<std::vector<uint32_t>>{{6, 5}, {9, 9}}));
  EXPECT_EQ(choice.mBench.OverlapCount(), 0u);
}

TEST(ChooseSubtree, WithoutAnOverlapFreeOptionTheSmallestOverlapWinsAndIsCounted) {
  // The boxes overlap, so every enlargement does: box 0 widened crosses box 1 by 6 x 9, box 1 widened
  // crosses box 0 by 11 x 4.
  Choice choice({{{5, 5}, {15, 12}}, {{0, 0}, {10, 8}}}, {20, 0});
  EXPECT_TRUE(choice.mWidened);
  // Borders belong to a box, so 5 to 10 spans 6 values: 11 x 4 = 44 beats 6 x 9 = 54.
  EXPECT_EQ(choice.mPosition, 1u);
  EXPECT_EQ(choice.Chosen(), (std::vector<std::vector<uint32_t>>{{0, 0}, {20, 8}}));
  EXPECT_EQ(choice.mBench.OverlapCount(), 1u);
}

TEST(ChooseSubtree, MeasuresOfOneOrMoreStillChooseAValidEntry) {
  // In a 1-bit space every box has a volume of at least 1.0: no measure beats the bound.
  Choice choice({{{0, 0}, {0, 0}}, {{1, 1}, {1, 1}}}, {0, 1}, 1);
  EXPECT_TRUE(choice.mWidened);
  // Grown to (0, 0)-(0, 1) and (0, 1)-(1, 1), the boxes are equally large and free of overlap, and
  // the first one is expected.
  EXPECT_EQ(choice.mPosition, 0u);
  EXPECT_EQ(choice.Chosen(), (std::vector<std::vector<uint32_t>>{{0, 0}, {0, 1}}));
  EXPECT_EQ(choice.mBench.OverlapCount(), 0u) << "an overlap-free option existed";
}

TEST(NodeEntries, InsertItemMovesReferencesAndLinksNotItems) {
  cNodeBench bench(2, 16, 3, 30);
  tInnerNode node;
  bench.FillNode(node, {{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}}});
  // Remembered to show that the array moves pointers: the object of entry 1 must turn up as entry
  // 2.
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
  // False means overfull, not refused: the fourth entry and its link are stored all the same.
  EXPECT_FALSE(node.AddItem(item, 9)) << "four entries exceed the capacity of three";
  EXPECT_EQ(node.mItemCount, 4u);
  EXPECT_EQ(node.mLinks[3], 9u);
}

// The header fields an insertion moves.
struct cCounts {
  // Copies the values, so that a snapshot stays as it was while later insertions move the header.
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

// Two dimensions of 32 bits; 48-byte nodes hold 2 inner entries and 3 leaf items.
class InsertTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    SizeHeader(mHeader, {32, 32}, 48);
    // The numbers expected in the tests rest on these two capacities. Three inner entries of 16
    // bytes or four leaf items of 12 would fill all 48 bytes and leave no room for the count word.
    ASSERT_EQ(mHeader.mInnerItemCapacity, 2u);
    ASSERT_EQ(mHeader.mLeafItemCapacity, 3u);
    mTree.reset(new cTreeOnFile(mHeader));
    ASSERT_TRUE(mTree->IsReady());
  }
  void InsertDiagonal(uint64_t first, uint64_t last) {
    // A failed ASSERT ends this helper but not the test that called it.
    for (uint64_t i = first; i <= last; i++) ASSERT_TRUE(mTree->Insert({i, i}, static_cast<int32_t>(i)));
  }
  // Entry `entry` of inner node `index` as the file holds it after a flush.
  std::vector<std::vector<uint32_t>> EntryBox(uint32_t index, uint32_t entry, uint32_t* link = nullptr) {
    // Changed nodes may still be in the cache alone; without the flush the file could show an
    // older state.
    mTree->Tree().Flush();
    tInnerNode node;
    node.Init(&mTree->Header(), false);
    EXPECT_TRUE(ReadNodeFromFile(mTree->Header(), index, node));
    // A missing entry gives an empty list, which fails the comparison in the test, and leaves
    // `link` as it was.
    if (entry >= node.mItemCount) return {};
    if (link != nullptr) *link = node.mLinks[entry];
    return {LowWords(node.mItems[entry]->GetTuple()), LowWords(node.mItems[entry]->GetSecondTuple())};
  }
  uint32_t EntryCount(uint32_t index) {
    mTree->Tree().Flush();
    tInnerNode node;
    node.Init(&mTree->Header(), false);
    EXPECT_TRUE(ReadNodeFromFile(mTree->Header(), index, node));
    return node.mItemCount;
  }

  cRTreeHeader mHeader;
  std::unique_ptr<cTreeOnFile> mTree;
};

TEST_F(InsertTest, FirstPointGivesTheRootOneEntryOverTheFirstLeaf) {
  ASSERT_TRUE(mTree->Insert({5, 7}, 11));
  const cRTreeHeader& header = mTree->Header();
  EXPECT_EQ(header.mInnerItemCount, 1u);
  EXPECT_EQ(header.mLeafItemCount, 1u);
  // A new tree already has root 0 and leaf 1, so the first point needs an entry and no node.
  EXPECT_EQ(header.mLastNodeIndex, 1) << "no node is allocated";
  uint32_t link = 0;
  EXPECT_EQ(EntryBox(0, 0, &link), (std::vector<std::vector<uint32_t>>{{5, 7}, {5, 7}}));
  EXPECT_EQ(link, 0x80000001u);
  cRTreeLeafNode leaf;
  leaf.Init(&mTree->Header(), true);
  ASSERT_TRUE(ReadNodeFromFile(mTree->Header(), 1, leaf));
  ASSERT_EQ(leaf.mItemCount, 1u);
  EXPECT_EQ(leaf.mItems[0]->mData, 11);
}

TEST_F(InsertTest, AFullLeafSplitsOnTheNextPoint) {
  InsertDiagonal(1, 3);
  EXPECT_EQ(mTree->Header().mLeafNodeCount, 1u) << "a leaf at capacity is written without a split";
  // Leaf 1 holds points 1 to 3 and overflows; point 4 goes to the new leaf 2, and the first entry
  // covers just 1 to 3.
  InsertDiagonal(4, 4);
  const cRTreeHeader& header = mTree->Header();
  EXPECT_EQ(header.mLastNodeIndex, 2);
  EXPECT_EQ(header.mLeafNodeCount, 2u);
  EXPECT_EQ(header.mInnerItemCount, 2u);
  EXPECT_EQ(header.mHeight, 1);
  uint32_t link = 0;
  EXPECT_EQ(EntryBox(0, 0, &link), (std::vector<std::vector<uint32_t>>{{1, 1}, {3, 3}})) << "narrowed";
  EXPECT_EQ(link, 0x80000001u);
  EXPECT_EQ(EntryBox(0, 1, &link), (std::vector<std::vector<uint32_t>>{{4, 4}, {4, 4}}));
  EXPECT_EQ(link, 0x80000002u);
  EXPECT_EQ(mTree->Problems(), "");
}

TEST_F(InsertTest, ASplitRootGrowsANewRootOverItAndItsSibling) {
  InsertDiagonal(1, 6);
  const cCounts before(mTree->Header());
  ASSERT_EQ(before.mHeight, 1);
  // Leaf 2 holds 4 to 6 and splits off point 7 into a new leaf. Its entry is the third in root 0,
  // which splits in turn and gains a sibling and a new root above both: three new nodes, last
  // index 2 to 5.
  InsertDiagonal(7, 7);
  const cCounts after(mTree->Header());
  EXPECT_EQ(after.mLastNodeIndex, before.mLastNodeIndex + 3);
  EXPECT_EQ(after.mLeafNodes, before.mLeafNodes + 1);
  EXPECT_EQ(after.mInnerNodes, before.mInnerNodes + 2);
  // From two entries in the old root to five: two there, one in the sibling, two in the new root.
  EXPECT_EQ(after.mInnerItems, before.mInnerItems + 3);
  EXPECT_EQ(after.mHeight, 2);
  EXPECT_EQ(after.mRootIndex, after.mLastNodeIndex);
  ASSERT_EQ(EntryCount(static_cast<uint32_t>(after.mRootIndex)), 2u);
  uint32_t link = 0;
  EXPECT_EQ(EntryBox(static_cast<uint32_t>(after.mRootIndex), 0, &link),
            (std::vector<std::vector<uint32_t>>{{1, 1}, {6, 6}}));
  EXPECT_EQ(link, 0u) << "the old root comes first";
  EXPECT_EQ(EntryBox(static_cast<uint32_t>(after.mRootIndex), 1, &link),
            (std::vector<std::vector<uint32_t>>{{7, 7}, {7, 7}}));
  EXPECT_EQ(link, static_cast<uint32_t>(after.mLastNodeIndex - 1)) << "then its sibling";
  EXPECT_EQ(mTree->Problems(), "");
  EXPECT_EQ(mTree->Query({0, 0}, {9, 9}), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(InsertTest, APointOnAnEntrysBorderIsTakenWithoutAnInnerWrite) {
  InsertDiagonal(1, 1);
  InsertDiagonal(5, 5);
  cCacheStatistics& statistics = mTree->Tree().GetCacheStatistics();
  statistics.Reset();
  // The point lies in the entry (1, 1)-(5, 5) with its first coordinate on the border, so the box
  // does not grow and the root stays unchanged.
  ASSERT_TRUE(mTree->Insert({5, 3}, 9));
  EXPECT_EQ(statistics.mNodeWrites[1].GetValue(), 0u);
  EXPECT_EQ(statistics.mLeafNodeWrites[1].GetValue(), 1u);
  EXPECT_EQ(EntryBox(0, 0), (std::vector<std::vector<uint32_t>>{{1, 1}, {5, 5}}));
}

TEST_F(InsertTest, OnePointStoredBeyondTheLeafCapacityKeepsEveryCopy) {
  // Forty copies need at least 14 leaves of three, and equal points cannot be parted by a box, so
  // Find has to follow more than one entry.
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
  // Fails because the directory does not exist, and must leave the tree refusing points as before.
  EXPECT_FALSE(unattached->Create("missing/dir/tree.kv", 20, -1));
  EXPECT_FALSE(unattached->Insert(item)) << "failed create";
  EXPECT_EQ(unattached->GetHeader()->mLeafItemCount, 0u);
}

TEST_F(InsertTest, RefusesAPointOfAnotherSpace) {
  InsertDiagonal(1, 2);
  const cCounts before(mTree->Header());
  // One space differs in its number of dimensions, the other in the width of its second dimension.
  for (const std::vector<int32_t>& bits : {std::vector<int32_t>{32, 32, 32}, std::vector<int32_t>{32, 16}}) {
    cRTreeHeader other;
    SizeHeader(other, bits);
    cRTreeLeafItem item(&other);
    EXPECT_FALSE(mTree->Tree().Insert(item)) << bits.size() << " dimensions, bits " << bits[1];
  }
  EXPECT_TRUE(cCounts(mTree->Header()) == before);
  EXPECT_EQ(mTree->Problems(), "");
}

TEST_F(InsertTest, ARootThatMayNotGrowRefusesOnlyThePointsThatWouldSplitIt) {
  // With two entries per node, points in descending order split every node of the leftmost path.
  uint64_t next = 1000000;
  while (mTree->Header().mHeight < cHeaderValidator::MAX_HEIGHT) {
    ASSERT_TRUE(mTree->Insert({next, next}, 0)) << next;
    next--;
  }
  while (mTree->Insert({next, next}, 0)) next--;  // until the leftmost path is full
  const cCounts before(mTree->Header());
  // The loop above stopped at this point without moving `next`, so the same point is refused
  // twice; a refusal changes no count and marks no damage.
  EXPECT_FALSE(mTree->Insert({next, next}, 0));
  EXPECT_TRUE(cCounts(mTree->Header()) == before);
  EXPECT_FALSE(mTree->Tree().IsDamaged());
  EXPECT_TRUE(mTree->Insert({1000000, 1000000}, 7)) << "a path with room still takes points";
  EXPECT_EQ(mTree->Problems(), "");
  // Value 0 comes from the first insertion of the test, value 7 from the one after the refusals.
  EXPECT_EQ(mTree->Find({1000000, 1000000}), (std::vector<int32_t>{0, 7}));
  ASSERT_TRUE(mTree->Reopen(false)) << "the stored height stays within the limit";
}

// A tree of one inner root entry over leaf 1 holding three points, closed; its file patched, then reopened.
class DamagedInsertTest : public InsertTest {
 protected:
  void Patch(uint32_t node, uint32_t offset, uint32_t word) {
    // Fills leaf 1 and gives root 0 a single entry, which the offsets used by the tests count on.
    InsertDiagonal(1, 3);
    const uint64_t position =
        uint64_t(mTree->Header().mHeaderSize) + uint64_t(node) * mTree->Header().mNodeSize + offset;
    // Closed before the patch, so that no cached node is written over it later and the reopened
    // tree reads the patched bytes.
    mTree->Tree().Close();
    std::fstream file(cTreeOnFile::FILE_NAME, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(position));
    file.write(reinterpret_cast<const char*>(&word), sizeof word);
    file.close();
    ASSERT_TRUE(mTree->Reopen(false));
  }
  void ExpectRefusedAndDamaged() {
    const cCounts before(mTree->Header());
    // (2, 2) lies in the root's one entry, (1, 1)-(3, 3), so the insertion has to take the patched
    // path.
    EXPECT_FALSE(mTree->Insert({2, 2}, 0));
    EXPECT_TRUE(cCounts(mTree->Header()) == before) << "no count moves";
    EXPECT_TRUE(mTree->Tree().IsDamaged());
    EXPECT_FALSE(mTree->Insert({2, 2}, 0)) << "a damaged tree takes nothing more";
  }
};

// Root record: the count word, one 16-byte entry, then its link.
const uint32_t ROOT_LINK_OFFSET = 4 + 16;

TEST_F(DamagedInsertTest, AnUnreadableLeafStopsTheInsertion) {
  // The flag is kept, so the word is wrong in its count alone: 200 against a capacity of 3.
  Patch(1, 0, LEAF_FLAG | 200);  // more items than a leaf holds
  ExpectRefusedAndDamaged();
}

TEST_F(DamagedInsertTest, ALinkBeyondTheNodesStopsTheInsertion) {
  // The tree has nodes 0 and 1, so index 9 lies beyond them.
  Patch(0, ROOT_LINK_OFFSET, LEAF_FLAG | 9);
  ExpectRefusedAndDamaged();
}

TEST_F(DamagedInsertTest, ALinkOfTheWrongKindForItsLevelStopsTheInsertion) {
  // At height 1 a link from the root must carry LEAF_FLAG; index 1 by itself is in range.
  Patch(0, ROOT_LINK_OFFSET, 1);  // leaf 1 linked as an inner node
  ExpectRefusedAndDamaged();
}

}  // namespace
