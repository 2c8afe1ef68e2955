/*
 * Runs inserts, point finds and range queries through the exported functions on a real tree file.
 * Coordinates travel in leaf items and the value as a separate argument; query results come back
 * as an array that the caller must release with f_tuples_Delete, even when it is empty. The
 * fixture reuses one item for inserting and finding, so each helper call overwrites its
 * coordinates. The later tests use small nodes and equal points to drive the overlap counter and
 * see how long it keeps its count.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "HostSupport.h"
#include "TestSupport.h"
#include "tree/cRTree.h"
#include "kelvara.h"

namespace {

// A host's view: a 2-D header of 32-bit coordinates sized by default, a tree created on a file, leaf items.
class TreeQueryExportTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    mHeader = NewHostHeader({32, 32}, 0);
    mTree = f_tree(mHeader);
    ASSERT_NE(mTree, nullptr);
    ASSERT_EQ(f_tree_Create(mTree, "tree.kv", 20, -1), 1);
    mItem = f_leafitem(mHeader);
    mHigh = f_leafitem(mHeader);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, so there may be no tree here. The tree
    // is closed before the header it was made from is deleted.
    if (mTree != nullptr) f_tree_Close(mTree);
    f_leafitem_delete(mItem);
    f_leafitem_delete(mHigh);
    f_header_delete(mHeader);
    TempDirTest::TearDown();
  }

  static void Set(kelvara_leafitem* item, int32_t x, int32_t y) {
    f_leafitem_GetTuple_GetValue_SetInt(item, 0, x);
    f_leafitem_GetTuple_GetValue_SetInt(item, 1, y);
  }
  // Moves mItem to (x, y) but leaves its own value alone, so tests can tell that value from the
  // argument.
  int32_t Insert(int32_t x, int32_t y, int32_t value) {
    Set(mItem, x, y);
    return f_tree_Insert(mTree, mItem, value);
  }
  // A tree of 64-byte nodes in place of the fixture's, holding 40 copies of (3, 3).
  void InsertCopiesIntoSmallNodes();
  int32_t& ItemValue(kelvara_leafitem* item) { return reinterpret_cast<cRTreeLeafItem*>(item)->mData; }
  cRTree& Tree() { return *reinterpret_cast<cRTree*>(mTree); }

  // The values f_tree_Find hands out for (x, y); the array is released.
  std::vector<int32_t> Find(int32_t x, int32_t y) {
    Set(mItem, x, y);
    int32_t* values = nullptr;
    const int32_t count = f_tree_Find(mTree, mItem, &values);
    // Even a count of 0 must come with an array; the release below is due in that case as well.
    EXPECT_NE(values, nullptr);
    std::vector<int32_t> found(values, values + count);
    f_tuples_Delete(values);
    return found;
  }

  kelvara_header* mHeader = nullptr;
  kelvara_tree* mTree = nullptr;
  kelvara_leafitem* mItem = nullptr;
  kelvara_leafitem* mHigh = nullptr;
};

TEST_F(TreeQueryExportTest, InsertStoresTheArgumentValueNotTheItems) {
  ItemValue(mItem) = 77;
  EXPECT_EQ(Insert(3, 4, 5), 1);
  // Clearing the item's value makes sure the 5 is read from the tree and neither 77 nor a leftover
  // in the item.
  ItemValue(mItem) = 0;
  EXPECT_EQ(Find(3, 4), (std::vector<int32_t>{5}));
}

TEST_F(TreeQueryExportTest, FindSetsTheItemsValueOnlyForASingleResult) {
  Insert(3, 4, 5);
  ItemValue(mItem) = -1;
  EXPECT_EQ(Find(3, 4), (std::vector<int32_t>{5}));
  EXPECT_EQ(ItemValue(mItem), 5);

  Insert(3, 4, 9);
  ItemValue(mItem) = -1;
  EXPECT_EQ(Find(3, 4).size(), 2u);
  EXPECT_EQ(ItemValue(mItem), -1) << "two results leave the value";
  EXPECT_EQ(Tree().GetQueryResult().GetCount(), 2u) << "Find leaves its results in the buffer";
}

TEST_F(TreeQueryExportTest, NoResultsStillHandOutAnArray) {
  EXPECT_TRUE(Find(1, 1).empty());
  // Find has just moved mItem to (1, 1), so both corners are the same empty point.
  Set(mHigh, 1, 1);
  int32_t* values = nullptr;
  EXPECT_EQ(f_tree_RangeQuery(mTree, mItem, mHigh, &values), 0);
  EXPECT_NE(values, nullptr);
  f_tuples_Delete(values);
}

// Two differences from f_tree_Find are pinned down here: the low item's value stays as it was even
// for a single result, and the result buffer is emptied once the values are copied.
TEST_F(TreeQueryExportTest, RangeQueryWithEqualCornersIsAFindThatLeavesTheItem) {
  Insert(3, 4, 5);
  Insert(3, 5, 6);
  Set(mItem, 3, 4);
  Set(mHigh, 3, 4);
  ItemValue(mItem) = -1;
  int32_t* values = nullptr;
  ASSERT_EQ(f_tree_RangeQuery(mTree, mItem, mHigh, &values), 1);
  EXPECT_EQ(values[0], 5);
  f_tuples_Delete(values);
  EXPECT_EQ(ItemValue(mItem), -1);
  EXPECT_EQ(Tree().GetQueryResult().GetCount(), 0u) << "the buffer is cleared after the copy";

  Set(mHigh, 3, 5);
  ASSERT_EQ(f_tree_RangeQuery(mTree, mItem, mHigh, &values), 2);
  // The sum, 5 + 6 = 11, accepts the two values in either order, as the query promises none.
  EXPECT_EQ(values[0] + values[1], 11);
  f_tuples_Delete(values);
}

TEST_F(TreeQueryExportTest, InvalidArgumentsGiveNothing) {
  // A non-null marker that no call could hand out. If it is unchanged at the end, the refused
  // calls did not write to the output pointer.
  int32_t* values = reinterpret_cast<int32_t*>(this);
  EXPECT_EQ(f_tree_Insert(nullptr, mItem, 1), 0);
  EXPECT_EQ(f_tree_Insert(mTree, nullptr, 1), 0);
  EXPECT_EQ(f_tree_Find(nullptr, mItem, &values), 0);
  EXPECT_EQ(f_tree_Find(mTree, nullptr, &values), 0);
  EXPECT_EQ(f_tree_Find(mTree, mItem, nullptr), 0);
  EXPECT_EQ(f_tree_RangeQuery(mTree, mItem, nullptr, &values), 0);
  EXPECT_EQ(f_tree_RangeQuery(mTree, nullptr, mHigh, &values), 0);
  EXPECT_EQ(f_tree_RangeQuery(mTree, mItem, mHigh, nullptr), 0);
  EXPECT_EQ(values, reinterpret_cast<int32_t*>(this)) << "no array was handed out";
  EXPECT_EQ(Tree().GetHeader()->mLeafItemCount, 0u);
}

TEST_F(TreeQueryExportTest, AnItemOfAnotherSpaceIsRefusedAndLeftAsItWas) {
  kelvara_header* other = f_header();
  // The dimension matches and only the width differs, 16 bits against 32, so comparing dimensions
  // would not be enough to refuse the item.
  f_header_CreateSpaceDescriptor(other, 2, 16);
  kelvara_leafitem* item = f_leafitem(other);
  f_leafitem_GetTuple_GetValue_SetInt(item, 0, 7);
  EXPECT_EQ(f_tree_Insert(mTree, item, 1), 0);
  EXPECT_EQ(Tree().GetHeader()->mLeafItemCount, 0u);
  EXPECT_EQ(Insert(1, 2, 3), 1) << "the tree's own insert item is unharmed";
  EXPECT_EQ(Find(1, 2), (std::vector<int32_t>{3}));
  int32_t* values = nullptr;
  EXPECT_EQ(f_tree_Find(mTree, item, &values), 0);
  // Unlike a null argument, an item of a foreign space still yields an array, empty but to be
  // released.
  EXPECT_NE(values, nullptr);
  f_tuples_Delete(values);
  f_leafitem_delete(item);
  f_header_delete(other);
}

TEST_F(TreeQueryExportTest, InsertOnAReadOnlyTreeFails) {
  Insert(1, 1, 1);
  f_tree_Close(mTree);
  // Close destroyed the old tree object, so attaching the file read-only needs a new handle.
  mTree = f_tree(mHeader);
  ASSERT_EQ(f_tree_Open(mTree, "tree.kv", 2, 20, -1), 1);
  EXPECT_EQ(Insert(2, 2, 2), 0);
  EXPECT_EQ(Find(1, 1), (std::vector<int32_t>{1}));
}

// Copies of one point give inner nodes whose entries all share one box: no split of them is disjoint.
void TreeQueryExportTest::InsertCopiesIntoSmallNodes() {
  // The fixture's tree must go first: node size and capacity are taken from the header when a tree
  // is made, and the file is created anew. At 12 bytes an item, a 64-byte node holds five at most,
  // so 40 copies need eight leaves or more and force splits.
  f_tree_Close(mTree);
  f_header_SetNodeSize(mHeader, 64);
  f_header_ComputeNodeCapacity(mHeader);
  mTree = f_tree(mHeader);
  ASSERT_EQ(f_tree_Create(mTree, "tree.kv", 20, -1), 1);
  f_tree_GetQueryStatistics_GetCounter_Reset(mTree);
  for (int32_t i = 0; i < 40; i++) ASSERT_EQ(Insert(3, 3, i), 1);
}

TEST_F(TreeQueryExportTest, OverlapCounterCountsInsertionsUntilReset) {
  // An ASSERT inside the helper returns only from the helper. This wrapper stops the test as well,
  // so it does not go on with a half-filled tree.
  ASSERT_NO_FATAL_FAILURE(InsertCopiesIntoSmallNodes());
  EXPECT_GT(f_tree_GetQueryStatistics_GetCounter_GetValue(mTree), 0u);
  EXPECT_EQ(f_tree_GetQueryStatistics_GetCounter_Reset(mTree), 4);
  EXPECT_EQ(f_tree_GetQueryStatistics_GetCounter_GetValue(mTree), 0u);
  EXPECT_EQ(Find(3, 3).size(), 40u);
}

TEST_F(TreeQueryExportTest, OverlapCounterSurvivesCreateOpenAndReopenOnOneTree) {
  ASSERT_NO_FATAL_FAILURE(InsertCopiesIntoSmallNodes());
  const uint32_t counted = f_tree_GetQueryStatistics_GetCounter_GetValue(mTree);
  ASSERT_GT(counted, 0u);
  // The same object through every way of attaching a file; queries do not touch it either.
  const struct {
    const char* what;
    int32_t (*attach)(kelvara_tree*);
  } kAttaches[] = {
      {"open read-write", [](kelvara_tree* t) { return f_tree_Open(t, "tree.kv", 0, 20, -1); }},
      {"open read-only", [](kelvara_tree* t) { return f_tree_Open(t, "tree.kv", 1, 20, -1); }},
      {"reopen read-write", [](kelvara_tree* t) { return f_tree_Open(t, "tree.kv", 0, 20, -1); }},
      {"create", [](kelvara_tree* t) { return f_tree_Create(t, "other.kv", 20, -1); }},
  };
  for (const auto& attach : kAttaches) {
    ASSERT_EQ(attach.attach(mTree), 1) << attach.what;
    EXPECT_EQ(f_tree_GetQueryStatistics_GetCounter_GetValue(mTree), counted) << attach.what;
    Find(3, 3);
    EXPECT_EQ(f_tree_GetQueryStatistics_GetCounter_GetValue(mTree), counted) << attach.what << ", then a query";
  }
  EXPECT_EQ(Insert(3, 3, 40), 1);
  // A first insert into an empty tree splits nothing, so the counter has no reason to move.
  EXPECT_EQ(f_tree_GetQueryStatistics_GetCounter_GetValue(mTree), counted) << "one insert into an empty tree";
}

}  // namespace
