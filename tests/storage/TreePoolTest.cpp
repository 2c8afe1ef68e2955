/*
 * Checks two pools of reusable objects: the tree pool, which sizes its nodes, items, level rooms
 * and buffers from a tree header, and the value pool, which hands out raw byte buffers by group.
 * The fixture makes a header usable before it initialises the tree pool from it, since the sizes
 * come from the header's capacities and dimensions. The tests then fetch objects by array order
 * and item order and judge them by item count or tuple dimension. Second initialisations must keep
 * the addresses callers already hold.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "TreeTestSupport.h"
#include "storage/cRTreePool.h"
#include "storage/cTreePool.h"

namespace {

class TreePoolTest : public ::testing::Test {
 protected:
  TreePoolTest() {
    MakeUsable(mHeader);
    mPool.Init(&mHeader);
  }

  // The pool is initialised with this header's address, so the header is declared first: members
  // are destroyed in reverse order, and the header outlives the pool.
  cRTreeHeader mHeader;
  cTreePool mPool;
};

TEST_F(TreePoolTest, OrdersOutsideTheArraysAreRejected) {
  // Item order 64 and array order 9 are the first values out of range; the other index is valid in
  // each call, so either half of the condition must fail on its own.
  EXPECT_DEATH(mPool.GetNode(0, 64), "arrayOrder < ARRAY_NUMBER && itemOrder < OBJECT_NUMBER");
  EXPECT_DEATH(mPool.GetLeafItem(9, 0), "arrayOrder < ARRAY_NUMBER && itemOrder < OBJECT_NUMBER");
  EXPECT_NE(mPool.GetNode(8, 63), nullptr);
  EXPECT_NE(mPool.GetNode(8, 63), mPool.GetNode(8, 62));
}

// The objects the algorithms use, and the first one past them in each kind.
struct UsedCase {
  const char* kind;
  uint32_t arrayOrder;
  uint32_t used;  // objects 0 .. used - 1 are sized
};
// The last row uses nothing: the loop over sized objects does not run, and object 0 of that array
// must be unsized.
const UsedCase kUsed[] = {{"inner node", 0, 3}, {"inner node", 1, 1}, {"leaf node", 0, 2},
                          {"leaf node", 1, 1},  {"inner item", 0, 3}, {"inner item", 1, 4},
                          {"leaf item", 0, 2},  {"leaf item", 1, 6},  {"inner node", 2, 0}};

// A node counts as sized when its item storage is not empty, an item when its tuple has a
// dimension. A kind matching none of the three strings is read as a leaf item.
bool IsSized(cTreePool& pool, const char* kind, uint32_t arrayOrder, uint32_t itemOrder) {
  if (std::strcmp(kind, "inner node") == 0) return pool.GetNode(arrayOrder, itemOrder)->mItemStorage.Count() != 0;
  if (std::strcmp(kind, "leaf node") == 0) return pool.GetLeafNode(arrayOrder, itemOrder)->mItemStorage.Count() != 0;
  if (std::strcmp(kind, "inner item") == 0)
    return pool.GetItem(arrayOrder, itemOrder)->GetSecondTuple().GetDimension() != 0;
  return pool.GetLeafItem(arrayOrder, itemOrder)->GetTuple().GetDimension() != 0;
}

TEST_F(TreePoolTest, InitSizesOnlyTheObjectsTheAlgorithmsUse) {
  for (const auto& c : kUsed) {
    for (uint32_t i = 0; i < c.used; i++)
      EXPECT_TRUE(IsSized(mPool, c.kind, c.arrayOrder, i)) << c.kind << " " << c.arrayOrder << "," << i;
    // A row using the whole array has no next object, and asking for one would trip the pool's
    // range check.
    if (c.used < cTreePool::OBJECT_NUMBER) {
      EXPECT_FALSE(IsSized(mPool, c.kind, c.arrayOrder, c.used)) << c.kind << " " << c.arrayOrder << "," << c.used;
    }
  }
  EXPECT_EQ(mPool.GetNode(0, 0)->mItemStorage.Count(), mHeader.mInnerItemCapacity + 1);
  EXPECT_TRUE(mPool.GetLeafNode(1, 0)->mIsLeaf);
  EXPECT_EQ(mPool.GetLeafNode(1, 0)->mItemStorage.Count(), mHeader.mLeafItemCapacity + 1);
  // The query's room of each level: node size bytes, every one of them writable.
  for (uint32_t level = 0; level < cTreePool::OBJECT_NUMBER; level++)
    mPool.GetLevelRoom(level)[mHeader.mNodeSize / sizeof(uint32_t) - 1] = level;
  // Reading back in a second pass proves the rooms are separate: a room shared by two levels would
  // hold the later level's number.
  for (uint32_t level = 0; level < cTreePool::OBJECT_NUMBER; level++)
    EXPECT_EQ(mPool.GetLevelRoom(level)[mHeader.mNodeSize / sizeof(uint32_t) - 1], level);
}

TEST_F(TreePoolTest, EveryArrayHasItsOwnBuffer) {
  for (uint32_t a = 0; a < cTreePool::ARRAY_NUMBER; a++) {
    ASSERT_NE(mPool.GetBuffer(a), nullptr);
    mPool.GetBuffer(a)[63] = static_cast<int32_t>(a);  // 64 entries each
  }
  for (uint32_t a = 0; a < cTreePool::ARRAY_NUMBER; a++) EXPECT_EQ(mPool.GetBuffer(a)[63], static_cast<int32_t>(a));
}

TEST_F(TreePoolTest, SecondInitResizesForTheNewHeaderAndKeepsTheObjects) {
  // The pointer is taken before the second Init, so the checks below see whether an address
  // already handed out stays valid. The objects looked at afterwards are the last used ones of
  // their rows in kUsed, such as inner item 1,3 of four.
  cRTreeNode<cRTreeItem>* node = mPool.GetNode(0, 2);
  cRTreeHeader wider;
  wider.CreateSpaceDescriptor(5, 16);
  // Item sizes are taken from the header itself, so its space descriptor must exist first.
  wider.SetNodeItemSize(cRTreeItem::GetSize(&wider));
  wider.SetLeafNodeItemSize(cRTreeLeafItem::GetSize(&wider));
  wider.mInnerItemCapacity = wider.mInnerFanoutCapacity = 7;
  wider.ComputeNodeSize();
  mPool.Init(&wider);
  EXPECT_EQ(mPool.GetNode(0, 2), node);
  // Capacity 7 plus the one extra slot gives 8; slot 7 below is that extra one, and its tuple must
  // have the new dimension too.
  EXPECT_EQ(node->mItemStorage.Count(), 8u);
  EXPECT_EQ(node->mItemStorage[7].GetTuple().GetDimension(), 5u);
  EXPECT_EQ(mPool.GetLeafNode(0, 1)->mItemStorage.Count(), wider.mLeafItemCapacity + 1);
  EXPECT_EQ(mPool.GetItem(1, 3)->GetSecondTuple().GetDimension(), 5u);
  EXPECT_EQ(mPool.GetLeafItem(1, 5)->GetTuple().GetDimension(), 5u);
  mPool.GetLevelRoom(63)[wider.mNodeSize / sizeof(uint32_t) - 1] = 1;  // room of the new node size
}

TEST_F(TreePoolTest, FootprintGrowsWithTheSizedNodes) {
  // Only the inner capacity and what follows from it differ from the fixture's header. The lower
  // bound at the end works out to 65 * 270 * 2 * 2 * 4 = 280800 bytes.
  cRTreeHeader larger(mHeader);
  larger.mInnerItemCapacity = larger.mInnerFanoutCapacity = 300;
  larger.ComputeNodeSize();
  const uint64_t small = cTreePool::EstimateFootprint(mHeader);
  const uint64_t large = cTreePool::EstimateFootprint(larger);
  EXPECT_GT(large, small);
  // 65 inner nodes gain 270 items of two tuples each; at least their tuples' coordinate arrays.
  EXPECT_GE(large - small, 65u * 270u * 2u * 2u * sizeof(uint32_t));
}

TEST(ValuePool, BuffersHaveTheirGroupsSizesAndSurviveASecondInit) {
  cRTreePool pool;
  ASSERT_TRUE(pool.InitBuffers());
  ASSERT_TRUE(pool.Init(nullptr));
  EXPECT_EQ(cPool::BufferSize(0), 256u);
  for (uint32_t group = 1; group < cPool::GROUP_COUNT; group++) EXPECT_EQ(cPool::BufferSize(group), 1024u);
  uint8_t* stack = pool.GetBuffer(1, 0);
  std::memset(stack, 0x5A, cPool::BufferSize(1));
  pool.GetBuffer(0, 1)[255] = 7;
  // Calling it again must neither move nor clear the buffers: the pointer and the bytes written
  // above are compared afterwards.
  ASSERT_TRUE(pool.InitBuffers());
  EXPECT_EQ(pool.GetBuffer(1, 0), stack);
  EXPECT_EQ(stack[1023], 0x5A);
  EXPECT_EQ(pool.GetBuffer(0, 1)[255], 7);
  EXPECT_NE(pool.GetBuffer(1, 0), pool.GetBuffer(1, 1));
}

}  // namespace
