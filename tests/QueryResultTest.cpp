/*
 * Checks the buffer that collects the points a query finds: how its capacity grows, how its items
 * are reused after Clear, and when they take on another space. The tests pass points from the
 * fixture's Item helper to Add and read them back by index, where an index at or past the count
 * gives null. The helper refills one shared item, so a point has to be added before the next is
 * made.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "TreeTestSupport.h"
#include "cQueryResult.h"

namespace {

class QueryResultTest : public ::testing::Test {
 protected:
  QueryResultTest() { MakeUsable(mHeader); }
  void SetUp() override { mItem.Resize(&mHeader); }

  const cRTreeLeafItem& Item(uint32_t x, int32_t value) {
    mItem.GetTuple().GetValue(0).SetInt(x);
    mItem.GetTuple().GetValue(1).SetInt(x + 1);
    mItem.mData = value;
    return mItem;
  }

  cRTreeHeader mHeader;
  cRTreeLeafItem mItem;
};

TEST_F(QueryResultTest, DefaultBufferHoldsFifteenThousandResults) {
  cQueryResult result;
  EXPECT_EQ(result.GetCapacity(), 15000u);
  EXPECT_EQ(result.GetCount(), 0u);
  EXPECT_EQ(result.GetItem(0), nullptr);
}

TEST_F(QueryResultTest, GrowthDoublesAndKeepsEarlierResultsInOrder) {
  cQueryResult result;
  // The inclusive bound adds 15001 results, one more than the buffer holds, so the last Add
  // doubles 15000 to 30000.
  for (uint32_t i = 0; i <= 15000; i++) result.Add(Item(i, -static_cast<int32_t>(i)));
  EXPECT_EQ(result.GetCapacity(), 30000u);
  ASSERT_EQ(result.GetCount(), 15001u);
  for (uint32_t i = 0; i <= 15000; i++) {
    ASSERT_EQ(result.GetItem(i)->mData, -static_cast<int32_t>(i)) << i;
    ASSERT_EQ(result.GetItem(i)->GetTuple().GetValue(1).GetWord(0), i + 1) << i;
  }
  EXPECT_EQ(result.GetItem(15001), nullptr);
  // Brings the count to 30001, one past the second capacity, and so forces another doubling.
  for (uint32_t i = 15001; i <= 30000; i++) result.Add(Item(i, 0));
  EXPECT_EQ(result.GetCapacity(), 60000u);
  EXPECT_EQ(result.GetItem(30000)->GetTuple().GetValue(0).GetWord(0), 30000u);
}

TEST_F(QueryResultTest, EmptyBufferGrowsOnTheFirstResult) {
  cQueryResult result(0);
  // Doubling a capacity of 0 would leave it at 0, so the first growth has to yield room for one.
  result.Add(Item(3, 4));
  EXPECT_EQ(result.GetCapacity(), 1u);
  EXPECT_EQ(result.GetItem(0)->mData, 4);
}

TEST_F(QueryResultTest, ClearKeepsTheItemsForReuse) {
  cQueryResult result(2);
  result.Add(Item(1, 1));
  const cRTreeLeafItem* first = result.GetItem(0);
  result.Clear();
  EXPECT_EQ(result.GetCount(), 0u);
  EXPECT_EQ(result.GetItem(0), nullptr);
  result.Add(Item(2, 2));
  // The same address shows that the item was overwritten in place, not allocated anew.
  EXPECT_EQ(result.GetItem(0), first);
  EXPECT_EQ(result.GetItem(0)->mData, 2);
}

TEST_F(QueryResultTest, ResultTakesTheSpaceOfTheAddedPoint) {
  cRTreeHeader other;
  other.CreateSpaceDescriptor(3, 8);
  cRTreeLeafItem point(&other);
  point.GetTuple().GetValue(2).SetInt(200);
  cQueryResult result(1);
  result.Resize(&mHeader);
  result.Add(point);
  EXPECT_EQ(result.GetItem(0)->GetTuple().GetDimension(), 3u);
  EXPECT_EQ(result.GetItem(0)->GetTuple().GetValue(2).GetWord(0), 200u);
}

TEST_F(QueryResultTest, ResizeRebindsOnlyWhenTheLeafItemSizeDiffers) {
  cQueryResult result(2);
  result.Resize(&mHeader);
  EXPECT_EQ(result.GetItem(0), nullptr);
  result.Add(Item(5, 5));
  EXPECT_EQ(result.GetItem(0)->GetTuple().GetSpaceDescriptor(), mHeader.GetSpaceDescriptor());

  cRTreeHeader sameSize;
  MakeUsable(sameSize);
  result.Resize(&sameSize);
  // Resize keeps the count, so the stored result stays readable and shows which descriptor its
  // item is bound to.
  EXPECT_EQ(result.GetItem(0)->GetTuple().GetSpaceDescriptor(), mHeader.GetSpaceDescriptor()) << "sizes match";

  cRTreeHeader wider;
  wider.CreateSpaceDescriptor(4, 32);
  wider.SetLeafNodeItemSize(cRTreeLeafItem::GetSize(&wider));
  result.Resize(&wider);
  EXPECT_EQ(result.GetItem(0)->GetTuple().GetSpaceDescriptor(), wider.GetSpaceDescriptor());
  EXPECT_EQ(result.GetItem(0)->GetTuple().GetDimension(), 4u);
}

}  // namespace
