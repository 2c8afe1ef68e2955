/*
 * Checks the inner and leaf items of the tree: record size, byte layout, reading and writing,
 * copying, printing and the box tests. A leaf item holds one point and a 32-bit value; an inner
 * item holds the low and high corners of a box. The fixture's header describes the space, and an
 * item must be bound to it, by its constructor or by Resize, before its points have coordinates.
 * Records pass through a character stream for the layout tests and through a failing stream for
 * the error paths.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ItemRecordSupport.h"
#include "TestSupport.h"
#include "header/cRTreeHeader.h"
#include "node/cRTreeItem.h"
#include "node/cRTreeLeafItem.h"
#include "stream/cCharStream.h"

namespace {

// Fails its first call and accepts every later one: shows whether an item attempts both record parts.
class FirstCallFailsStream : public cStream {
 public:
  // Without a source the stream serves as a sink, since a read of one or more bytes then fails on
  // later calls too.
  explicit FirstCallFailsStream(std::vector<uint8_t> source = {}) : mSource(std::move(source)) {}
  bool Open(const char*, int) override { return true; }
  bool Write(const void* buffer, uint32_t count, uint32_t* = nullptr) override {
    // Reads and writes share the one call counter, so each attempt under test needs a fresh
    // stream.
    if (mCalls++ == 0) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    mAccepted.insert(mAccepted.end(), bytes, bytes + count);
    return true;
  }
  bool Read(void* buffer, uint32_t count, uint32_t* = nullptr) override {
    // The failing call leaves the cursor where it was, so the next read starts at the first source
    // byte.
    if (mCalls++ == 0) return false;
    if (mCursor + count > mSource.size()) return false;
    std::memcpy(buffer, mSource.data() + mCursor, count);
    mCursor += count;
    return true;
  }

  std::vector<uint8_t> mAccepted;

 private:
  std::vector<uint8_t> mSource;
  size_t mCursor = 0;
  int mCalls = 0;
};

// A space of two dimensions, 10 and 20 bits wide: 5 bytes per point.
class ItemTest : public ::testing::Test {
 protected:
  ItemTest() {
    // Both dimensions start at 10 bits, then the second is widened to 20. Each coordinate is
    // stored in whole bytes: 2 for 10 bits and 3 for 20, 5 in all. Unequal widths reveal code that
    // applies one size to both.
    mHeader.CreateSpaceDescriptor(2, 10);
    mHeader.GetSpaceDescriptor()->SetBitSize(1, 20);
  }

  static void SetPoint(cTuple& tuple, uint32_t x, uint32_t y) {
    tuple.GetValue(0).SetInt(x);
    tuple.GetValue(1).SetInt(y);
  }
  // Word 0 holds the whole coordinate here, as neither dimension is wider than 32 bits.
  static std::vector<uint32_t> LowWords(const cTuple& tuple) {
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < tuple.GetDimension(); i++) words.push_back(tuple.GetValue(i).GetWord(0));
    return words;
  }

  cRTreeHeader mHeader;
};

TEST_F(ItemTest, RecordSizesFollowTheSpace) {
  // One point takes 5 bytes, an inner record two points (10), and a leaf record a point and a
  // 4-byte value (9).
  EXPECT_EQ(cCommonRTreeItem::GetSize(&mHeader), 5u);
  EXPECT_EQ(cRTreeItem::GetSize(&mHeader), 10u);
  EXPECT_EQ(cRTreeLeafItem::GetSize(&mHeader), 9u);

  cRTreeItem inner;
  inner.Resize(&mHeader);
  EXPECT_EQ(inner.GetSize(), 10u);
  const cRTreeLeafItem leaf(&mHeader);
  EXPECT_EQ(leaf.GetSize(), 9u);
}

TEST_F(ItemTest, UnboundLeafItemHasOnlyItsValueUntilResized) {
  cRTreeLeafItem item;
  EXPECT_EQ(item.GetTuple().GetSpaceDescriptor(), nullptr);
  // With no space descriptor the point contributes nothing, which leaves the 4 bytes of the value.
  EXPECT_EQ(item.GetSize(), 4u);
  EXPECT_EQ(item.mData, 0);
  item.Resize(&mHeader);
  EXPECT_EQ(item.GetTuple().GetSpaceDescriptor(), mHeader.GetSpaceDescriptor());
  EXPECT_EQ(item.GetSize(), 9u);
}

TEST_F(ItemTest, LeafItemBuiltForAHeaderIsTheZeroPoint) {
  const cRTreeLeafItem item(&mHeader);
  EXPECT_EQ(LowWords(item.GetTuple()), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(item.mData, 0);
}

struct LeafRecordCase {
  int32_t value;
  std::vector<uint8_t> record;
};

TEST_F(ItemTest, LeafRecordIsThePointThenTheValueLittleEndian) {
  // 677 is 0x2A5, stored as A5 02, and 65538 is 0x10002, stored as 02 00 01. The value follows in
  // four bytes, so -2 becomes FE FF FF FF.
  const LeafRecordCase cases[] = {
      {-2, {0xA5, 0x02, 0x02, 0x00, 0x01, 0xFE, 0xFF, 0xFF, 0xFF}},
      {-1, {0xA5, 0x02, 0x02, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x01020304, {0xA5, 0x02, 0x02, 0x00, 0x01, 0x04, 0x03, 0x02, 0x01}},
  };
  for (const auto& c : cases) {
    cRTreeLeafItem item(&mHeader);
    SetPoint(item.GetTuple(), 677, (1u << 16) + 2);
    item.mData = c.value;
    bool written = false;
    EXPECT_EQ(RecordOf(item, &written), c.record) << "value " << c.value;
    EXPECT_TRUE(written);

    // A leaf item built for a header starts at zero, so the bytes of each coordinate word that the
    // record does not fill are already clear.
    cRTreeLeafItem read(&mHeader);
    cCharStream stream;
    Load(stream, c.record);
    EXPECT_TRUE(read.Read(&stream));
    EXPECT_EQ(LowWords(read.GetTuple()), (std::vector<uint32_t>{677, (1u << 16) + 2})) << "value " << c.value;
    EXPECT_EQ(read.mData, c.value);
  }
}

TEST_F(ItemTest, InnerRecordIsTheLowCornerThenTheHighCorner) {
  cRTreeItem item;
  item.Resize(&mHeader);
  SetPoint(item.GetTuple(), 677, (1u << 16) + 2);
  // The largest values of both dimensions: 1023 fills 10 bits as FF 03 and 0xFFFFF fills 20 bits
  // as FF FF 0F. The unused high bits of the last byte stay zero.
  SetPoint(item.GetSecondTuple(), 1023, 0xFFFFF);
  const std::vector<uint8_t> record = {0xA5, 0x02, 0x02, 0x00, 0x01, 0xFF, 0x03, 0xFF, 0xFF, 0x0F};
  EXPECT_EQ(RecordOf(item), record);

  cRTreeItem read;
  read.Resize(&mHeader);
  read.Clear();  // a record fills only the low bytes of each coordinate word
  cCharStream stream;
  Load(stream, record);
  EXPECT_TRUE(read.Read(&stream));
  EXPECT_EQ(LowWords(read.GetTuple()), (std::vector<uint32_t>{677, (1u << 16) + 2}));
  EXPECT_EQ(LowWords(read.GetSecondTuple()), (std::vector<uint32_t>{1023, 0xFFFFF}));
}

TEST_F(ItemTest, ShortRecordFailsTheRead) {
  cRTreeLeafItem item(&mHeader);
  cCharStream stream;
  // The 5 bytes of the point are complete, but only 2 of the 4 value bytes follow.
  Load(stream, {0xA5, 0x02, 0x02, 0x00, 0x01, 0xFE, 0xFF});
  EXPECT_FALSE(item.Read(&stream));

  cRTreeItem inner;
  inner.Resize(&mHeader);
  cCharStream innerStream;
  // The low corner is complete, and the high corner breaks off within its first coordinate.
  Load(innerStream, {0xA5, 0x02, 0x02, 0x00, 0x01, 0xFF});
  EXPECT_FALSE(inner.Read(&innerStream));
}

TEST_F(ItemTest, BothRecordPartsAreAttemptedWhenTheFirstFails) {
  cRTreeLeafItem leaf(&mHeader);
  leaf.mData = -2;
  FirstCallFailsStream leafSink;
  // The point's first coordinate takes the failing call and ends the point. The value is still
  // written, yet the result stays false: a later success must not hide the earlier failure.
  EXPECT_FALSE(leaf.Write(&leafSink));
  EXPECT_EQ(leafSink.mAccepted, (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));

  // The source holds just the value, because the failed coordinate read consumes no bytes.
  FirstCallFailsStream leafSource({0xFE, 0xFF, 0xFF, 0xFF});
  EXPECT_FALSE(leaf.Read(&leafSource));
  EXPECT_EQ(leaf.mData, -2);

  cRTreeItem inner;
  inner.Resize(&mHeader);
  // A zero low corner differs from the high corner set next, so bytes accepted from the wrong
  // corner would show up in the comparison.
  inner.Clear();
  SetPoint(inner.GetSecondTuple(), 677, (1u << 16) + 2);
  FirstCallFailsStream innerSink;
  EXPECT_FALSE(inner.Write(&innerSink));
  EXPECT_EQ(innerSink.mAccepted, (std::vector<uint8_t>{0xA5, 0x02, 0x02, 0x00, 0x01}))
      << "the low corner stops at its failing coordinate; the high corner is still written";
}

TEST_F(ItemTest, ClearZeroesEveryPart) {
  cRTreeLeafItem leaf(&mHeader);
  SetPoint(leaf.GetTuple(), 5, 6);
  leaf.mData = 9;
  leaf.Clear();
  EXPECT_EQ(LowWords(leaf.GetTuple()), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(leaf.mData, 0);

  cRTreeItem inner;
  inner.Resize(&mHeader);
  SetPoint(inner.GetTuple(), 1, 2);
  SetPoint(inner.GetSecondTuple(), 3, 4);
  inner.Clear();
  EXPECT_EQ(LowWords(inner.GetTuple()), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(LowWords(inner.GetSecondTuple()), (std::vector<uint32_t>{0, 0}));
}

TEST_F(ItemTest, AssignmentCopiesTuplesAndValue) {
  cRTreeLeafItem source(&mHeader);
  SetPoint(source.GetTuple(), 7, 8);
  source.mData = -5;
  // In both halves of the test the target is bound to the same space before the assignment.
  cRTreeLeafItem target(&mHeader);
  target = source;
  EXPECT_EQ(LowWords(target.GetTuple()), (std::vector<uint32_t>{7, 8}));
  EXPECT_EQ(target.mData, -5);

  cRTreeItem box;
  box.Resize(&mHeader);
  SetPoint(box.GetTuple(), 1, 2);
  SetPoint(box.GetSecondTuple(), 3, 4);
  cRTreeItem copy;
  copy.Resize(&mHeader);
  copy = box;
  EXPECT_EQ(LowWords(copy.GetTuple()), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(LowWords(copy.GetSecondTuple()), (std::vector<uint32_t>{3, 4}));

  cTuple corner(mHeader.GetSpaceDescriptor());
  SetPoint(corner, 9, 10);
  // The setters replace one corner each. Giving both the same point yields a box without extent,
  // which is a legal item.
  copy.SetTuple(corner);
  copy.SetSecondTuple(corner);
  EXPECT_EQ(LowWords(copy.GetTuple()), (std::vector<uint32_t>{9, 10}));
  EXPECT_EQ(LowWords(copy.GetSecondTuple()), (std::vector<uint32_t>{9, 10}));
}

TEST_F(ItemTest, InnerItemPrintsItsCornersJoinedByX) {
  cRTreeItem item;
  item.Resize(&mHeader);
  SetPoint(item.GetTuple(), 1, 2);
  SetPoint(item.GetSecondTuple(), 3, 4);
  const std::string low = CaptureStdout([&] { item.GetTuple().Print(0, ""); });
  const std::string high = CaptureStdout([&] { item.GetSecondTuple().Print(0, ""); });
  EXPECT_EQ(low.front(), '(');
  EXPECT_EQ(low.back(), ')');
  // The low corner comes first, then the "x", with no space or line end added.
  EXPECT_EQ(CaptureStdout([&] { item.Print(0); }), low + "x" + high);

  int returned = 0;
  // For an inner item PrintLine shows the high corner alone, and it hands its argument back as the
  // result.
  EXPECT_EQ(CaptureStdout([&] { returned = item.PrintLine(17); }), high + "\n");
  EXPECT_EQ(returned, 17);
}

TEST_F(ItemTest, LeafItemPrintsOnlyItsPoint) {
  cRTreeLeafItem item(&mHeader);
  SetPoint(item.GetTuple(), 1, 2);
  item.mData = 99;
  const std::string point = CaptureStdout([&] { item.GetTuple().Print(0, ""); });
  // The value 99 must not appear in the output; PrintLine differs from Print just by the line end.
  EXPECT_EQ(CaptureStdout([&] { item.Print(0); }), point);
  EXPECT_EQ(CaptureStdout([&] { item.PrintLine(0); }), point + "\n");
}

// The low corner of the query box comes first, then its high corner, each as x and y.
struct IntersectionCase {
  uint32_t ql0, ql1, qh0, qh1;
  bool intersected;
};

TEST_F(ItemTest, InnerItemIntersectsClosedQueryBoxes) {
  // The item's box is [10, 20] x [100, 200].
  const IntersectionCase cases[] = {
      {0, 0, 9, 99, false},      {0, 0, 10, 100, true},      {20, 200, 30, 300, true},
      {21, 100, 30, 200, false}, {12, 150, 13, 160, true},   {0, 201, 1023, 1000, false},
      {0, 0, 1023, 1000, true},
  };
  cRTreeItem item;
  item.Resize(&mHeader);
  SetPoint(item.GetTuple(), 10, 100);
  SetPoint(item.GetSecondTuple(), 20, 200);
  cTuple ql(mHeader.GetSpaceDescriptor());
  cTuple qh(mHeader.GetSpaceDescriptor());
  for (const auto& c : cases) {
    SetPoint(ql, c.ql0, c.ql1);
    SetPoint(qh, c.qh0, c.qh1);
    EXPECT_EQ(item.IsIntersected(ql, qh), c.intersected)
        << "[" << c.ql0 << "," << c.qh0 << "] x [" << c.ql1 << "," << c.qh1 << "]";
  }
}

TEST_F(ItemTest, InnerItemIsOrderedUnlessALowCornerLiesAbove) {
  cRTreeItem item;
  item.Resize(&mHeader);
  SetPoint(item.GetTuple(), 3, 3);
  SetPoint(item.GetSecondTuple(), 3, 4);
  // Equal coordinates are in order, as with x = 3 in both corners.
  EXPECT_TRUE(item.IsOrdered());
  // One dimension suffices to break the order: x is still equal, but the low y of 5 lies above the
  // high y of 4.
  SetPoint(item.GetTuple(), 3, 5);
  EXPECT_FALSE(item.IsOrdered());
}

}  // namespace
