/*
 * Stores encoded leaf items in a cQueryResult and reads them back, to pin down growth, order and
 * what Clear and Resize keep. The fixture encodes one shared item into one shared byte buffer, the
 * test passes those bytes to Add, and GetItem decodes a stored record into a second item. Resize
 * with a header has to come before the first Add, since the header fixes the record size.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TreeTestSupport.h"
#include "record/cQueryResult.h"
#include "stream/cRecordStream.h"

namespace {

class QueryResultTest : public ::testing::Test {
 protected:
  QueryResultTest() { MakeUsable(mHeader); }
  void SetUp() override {
    mItem.Resize(&mHeader);
    mRead.Resize(&mHeader);
  }

  // The leaf item record of the point (x, x + 1) with the value.
  const uint8_t* Record(uint32_t x, int32_t value) {
    // The returned pointer leads into mBytes, which the next call overwrites. The growth test
    // therefore also shows that Add keeps bytes of its own.
    mItem.GetTuple().GetValue(0).SetInt(x);
    mItem.GetTuple().GetValue(1).SetInt(x + 1);
    mItem.mData = value;
    return Encode(mItem);
  }
  const uint8_t* Encode(const cRTreeLeafItem& item) {
    mBytes.assign(item.GetSize(), 0);
    cRecordStream stream(mBytes.data(), item.GetSize(), 0);
    EXPECT_TRUE(item.WriteTo(stream));
    return mBytes.data();
  }

  cRTreeHeader mHeader;
  cRTreeLeafItem mItem;
  cRTreeLeafItem mRead;
  std::vector<uint8_t> mBytes;
};

TEST_F(QueryResultTest, DefaultBufferHoldsFifteenThousandResults) {
  cQueryResult result;
  result.Resize(&mHeader);
  EXPECT_EQ(result.GetCapacity(), 15000u);
  EXPECT_EQ(result.GetCount(), 0u);
  // Two 4-byte coordinates and the 4-byte value make 12 bytes.
  EXPECT_EQ(result.GetRecordSize(), 12u);
  EXPECT_FALSE(result.GetItem(0, mRead));
}

TEST_F(QueryResultTest, GrowthDoublesAndKeepsEarlierResultsInOrder) {
  cQueryResult result;
  result.Resize(&mHeader);
  // Results 0 to 15000 are 15001 in number, one more than the default buffer holds, so exactly one
  // doubling to 30000 follows.
  for (uint32_t i = 0; i <= 15000; i++) result.Add(Record(i, -static_cast<int32_t>(i)));
  EXPECT_EQ(result.GetCapacity(), 30000u);
  ASSERT_EQ(result.GetCount(), 15001u);
  for (uint32_t i = 0; i <= 15000; i++) {
    ASSERT_EQ(result.GetValue(i), -static_cast<int32_t>(i)) << i;
    ASSERT_TRUE(result.GetItem(i, mRead)) << i;
    ASSERT_EQ(mRead.mData, -static_cast<int32_t>(i)) << i;
    ASSERT_EQ(mRead.GetTuple().GetValue(0).GetWord(0), i) << i;
    ASSERT_EQ(mRead.GetTuple().GetValue(1).GetWord(0), i + 1) << i;
  }
  // The index equal to the count is the first one refused.
  EXPECT_FALSE(result.GetItem(15001, mRead));
  // Index 30000 is result 30001, which forces the second doubling, to 60000.
  for (uint32_t i = 15001; i <= 30000; i++) result.Add(Record(i, 0));
  EXPECT_EQ(result.GetCapacity(), 60000u);
  ASSERT_TRUE(result.GetItem(30000, mRead));
  EXPECT_EQ(mRead.GetTuple().GetValue(0).GetWord(0), 30000u);
}

TEST_F(QueryResultTest, EmptyBufferGrowsOnTheFirstResult) {
  cQueryResult result(0);
  result.Resize(&mHeader);
  result.Add(Record(3, 4));
  // Doubling 0 would stay 0, so growth from an empty buffer has to reach at least 1.
  EXPECT_EQ(result.GetCapacity(), 1u);
  EXPECT_EQ(result.GetValue(0), 4);
}

TEST_F(QueryResultTest, ClearKeepsTheCapacity) {
  cQueryResult result(2);
  result.Resize(&mHeader);
  result.Add(Record(1, 1));
  result.Add(Record(2, 2));
  result.Add(Record(3, 3));
  result.Clear();
  EXPECT_EQ(result.GetCount(), 0u);
  EXPECT_FALSE(result.GetItem(0, mRead));
  // The third result doubled the capacity from 2 to 4, and Clear resets the count alone.
  EXPECT_EQ(result.GetCapacity(), 4u);
  result.Add(Record(5, 5));
  EXPECT_EQ(result.GetValue(0), 5);
}

TEST_F(QueryResultTest, ResizeKeepsTheResultsOnlyWhileTheRecordSizeStays) {
  cQueryResult result(2);
  result.Resize(&mHeader);
  result.Add(Record(5, 5));

  // Another header object with an equal record size: the size decides, not the header's address.
  cRTreeHeader sameSize;
  MakeUsable(sameSize);
  result.Resize(&sameSize);
  EXPECT_EQ(result.GetCount(), 1u) << "sizes match";

  // A 40-bit coordinate among narrow ones comes back whole, in a record of 5 + 1 + 3 + 4 bytes.
  cRTreeHeader wide;
  wide.CreateSpaceDescriptor(3, 16);
  wide.GetSpaceDescriptor()->SetBitSize(0, 40);
  wide.GetSpaceDescriptor()->SetBitSize(1, 3);
  wide.GetSpaceDescriptor()->SetBitSize(2, 24);
  result.Resize(&wide);
  EXPECT_EQ(result.GetCount(), 0u) << "a new record size drops the results";
  EXPECT_EQ(result.GetRecordSize(), 13u);
  cRTreeLeafItem point(&wide), read(&wide);
  point.GetTuple().GetValue(0).SetInt(0x12345678u);
  // Word 1 carries the bits above the low 32, so the coordinate is 0xAB12345678 and fills all 40
  // bits.
  point.GetTuple().GetValue(0).SetWord(1, 0xABu);
  point.GetTuple().GetValue(1).SetInt(6);
  point.GetTuple().GetValue(2).SetInt(0xFFFFFF);
  point.mData = -7;
  result.Add(Encode(point));
  result.Add(Encode(point));
  // The third record passes the capacity of 2 given at construction, so index 2 checks growth with
  // 13-byte records too.
  result.Add(Encode(point));
  ASSERT_TRUE(result.GetItem(2, read));
  EXPECT_EQ(read.GetTuple().GetValue(0).GetWord(0), 0x12345678u);
  EXPECT_EQ(read.GetTuple().GetValue(0).GetWord(1), 0xABu);
  EXPECT_EQ(read.GetTuple().GetValue(1).GetWord(0), 6u);
  EXPECT_EQ(read.GetTuple().GetValue(2).GetWord(0), 0xFFFFFFu);
  EXPECT_EQ(read.mData, -7);
  EXPECT_EQ(result.GetValue(2), -7);
}

}  // namespace
