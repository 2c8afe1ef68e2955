#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "NodeAlgorithmSupport.h"

namespace {

typedef std::vector<std::vector<std::vector<uint32_t>>> tBoxes;

// Chooses among `boxes` (2-D, 16 bits) for `point`.
struct Choice {
  Choice(const tBoxes& boxes, const std::vector<uint32_t>& point, int32_t bits = 16)
      : mBench(2, bits, 30, 30), mPoint(mBench.mHeader.GetSpaceDescriptor()) {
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

}  // namespace
