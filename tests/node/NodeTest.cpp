/*
 * Checks nodes as they are held in memory and as they are written to a record. A node keeps its
 * entries in slots and their order in a separate array of pointers; Fill swaps pointers to make
 * the two differ, and records, boxes and printed text must follow the order, not the slots. A
 * record holds a first word with item count and leaf flag, then items, links, extra items and
 * extra links. Header figures decide the size of each part, so they must be set before Init.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ItemRecordSupport.h"
#include "TestSupport.h"
#include "header/cRTreeHeader.h"
#include "node/cRTreeItem.h"
#include "node/cRTreeLeafItem.h"
#include "node/cRTreeLeafNode.h"
#include "node/cRTreeNode.h"
#include "stream/cCharStream.h"

namespace {

std::vector<uint32_t> LowWords(const cTuple& tuple) {
  std::vector<uint32_t> words;
  for (uint32_t i = 0; i < tuple.GetDimension(); i++) words.push_back(tuple.GetValue(i).GetWord(0));
  return words;
}

void SetPoint(cTuple& tuple, uint32_t x, uint32_t y) {
  tuple.GetValue(0).SetInt(x);
  tuple.GetValue(1).SetInt(y);
}

// Little-endian; the record must have at least four bytes. The cast on the last byte keeps a set
// top bit, as in leaf records, from being shifted into the sign of an int.
uint32_t FirstWord(const std::vector<uint8_t>& record) {
  return record[0] | record[1] << 8 | record[2] << 16 | static_cast<uint32_t>(record[3]) << 24;
}

// Points of two dimensions, 10 and 20 bits wide (inner items 10 bytes, leaf items 9), and small
// capacities with extra items and extra links of both kinds, so every part of a record shows.
class NodeTest : public ::testing::Test {
 protected:
  NodeTest() {
    mHeader.CreateSpaceDescriptor(2, 10);
    // This must come before the item sizes are taken. 10 bits fill 2 bytes and 20 bits fill 3, so
    // a point has 5 bytes; an inner item is two points, 10 bytes, and a leaf item a point with a
    // 4-byte value, 9 bytes.
    mHeader.GetSpaceDescriptor()->SetBitSize(1, 20);
    mHeader.SetNodeItemSize(cRTreeItem::GetSize(&mHeader));
    mHeader.SetLeafNodeItemSize(cRTreeLeafItem::GetSize(&mHeader));
    mHeader.mInnerItemCapacity = 3;
    mHeader.mInnerFanoutCapacity = 3;
    mHeader.mInnerFanoutSurplus = 0;
    mHeader.mLeafItemCapacity = 4;
    mHeader.mLeafFanoutCapacity = 4;
    mHeader.mLeafFanoutSurplus = 0;
    mHeader.mInnerExtraItemCount = 1;
    mHeader.mInnerExtraLinkCount = 2;
    mHeader.mLeafExtraItemCount = 2;
    mHeader.mLeafExtraLinkCount = 1;
    // Gives nodes of both kinds one slot more than their capacity; Read refuses a record that
    // would need it.
    mHeader.mOverflowItemCount = 1;
  }

  static void SetBox(cRTreeItem& item, uint32_t l0, uint32_t l1, uint32_t h0, uint32_t h1) {
    SetPoint(item.GetTuple(), l0, l1);
    SetPoint(item.GetSecondTuple(), h0, h1);
  }
  static void SetLeaf(cRTreeLeafItem& item, uint32_t x, uint32_t y, int32_t value) {
    SetPoint(item.GetTuple(), x, y);
    item.mData = value;
  }

  // Three entries stored in the slots in reverse of their order, links to leaves and inner nodes,
  // extra items and extra links set.
  void Fill(tInnerNode& node) {
    node.Init(&mHeader, false);
    node.mIndex = 4;
    node.mItemCount = 3;
    SetBox(node.mItemStorage[0], 30, 300, 39, 399);
    SetBox(node.mItemStorage[1], 20, 200, 29, 299);
    SetBox(node.mItemStorage[2], 10, 100, 19, 199);
    // Only the pointers change places: item 0 is now slot 2, the box from (10, 100), and item 2 is
    // slot 0.
    std::swap(node.mItems[0], node.mItems[2]);
    node.mLinks[0] = 0x80000005u;
    node.mLinks[1] = 7;
    node.mLinks[2] = 0x80000009u;
    SetBox(node.mExtraItems[0], 1, 2, 3, 4);
    node.mExtraLinks[0] = 0xDEADBEEFu;
    node.mExtraLinks[1] = 0x80000001u;
  }
  void Fill(cRTreeLeafNode& node) {
    node.Init(&mHeader, true);
    node.mIndex = 2;
    node.mItemCount = 3;
    SetLeaf(node.mItemStorage[0], 5, 1, -1);
    SetLeaf(node.mItemStorage[1], 2, 8, 0x7FFFFFFF);
    SetLeaf(node.mItemStorage[2], 7, 4, 12);
    std::swap(node.mItems[0], node.mItems[1]);
    const uint32_t links[] = {0x80000003u, 1, 0xFFFFFFFFu};  // only where the leaves carry links
    for (uint32_t i = 0; i < 3 && i < node.mLinks.Count(); i++) node.mLinks[i] = links[i];
    SetLeaf(node.mExtraItems[0], 9, 9, -9);
    SetLeaf(node.mExtraItems[1], 1, 1, 1);
    node.mExtraLinks[0] = 0x80000000u;
  }

  cRTreeHeader mHeader;
};

// Item i of `node` as its record, in the node's item order.
template <class TNode>
std::vector<std::vector<uint8_t>> ItemRecords(const TNode& node) {
  // Going through mItems lets two nodes compare equal when they hold the same entries in different
  // slots.
  std::vector<std::vector<uint8_t>> records;
  for (uint32_t i = 0; i < node.mItemCount; i++) records.push_back(RecordOf(*node.mItems[i]));
  return records;
}

// Looks at every pointer, those behind the last live item included, because a stale one there
// could hand out a slot already in use.
template <class TNode>
bool ItemsInSlotOrder(const TNode& node) {
  for (uint32_t i = 0; i < node.mItems.Count(); i++) {
    if (node.mItems[i] != &node.mItemStorage[i]) return false;
  }
  return true;
}

// Writes source, reads the record into target and writes target again; both records must match.
// target must already be initialised for the same kind of node with the same header figures.
template <class TNode>
void ExpectReadBackAndRewritten(const TNode& source, TNode& target) {
  bool written = false;
  const std::vector<uint8_t> record = RecordOf(source, &written);
  EXPECT_TRUE(written);
  cCharStream stream;
  Load(stream, record);
  target.mIsDirty = true;
  // On failure this leaves the helper only; the calling test goes on.
  ASSERT_TRUE(target.Read(&stream));
  EXPECT_FALSE(target.mIsDirty);
  EXPECT_EQ(target.mItemCount, source.mItemCount);
  EXPECT_EQ(target.mIsLeaf, source.mIsLeaf);
  EXPECT_TRUE(ItemsInSlotOrder(target));
  EXPECT_EQ(ItemRecords(target), ItemRecords(source)) << "items keep the source's item order";
  // GetLinkCount is used instead of the item count because surplus links exist without items, and
  // leaves without fanout have no links.
  for (uint32_t i = 0; i < source.GetLinkCount(); i++) EXPECT_EQ(target.mLinks[i], source.mLinks[i]) << i;
  EXPECT_EQ(RecordOf(target), record);
}

// The items start at byte 4, the links at 34, the extra item at 46 and the extra links at 56: 4 +
// 30 + 12 + 10 + 8 = 64 bytes.
TEST_F(NodeTest, InnerRecordLayout) {
  tInnerNode node;
  Fill(node);
  const std::vector<uint8_t> record = RecordOf(node);
  ASSERT_EQ(record.size(), 4u + 3 * 10 + 3 * 4 + 1 * 10 + 2 * 4);
  EXPECT_EQ(FirstWord(record), 3u);
  // Items in item order: the slot written last came first.
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 4, record.begin() + 14), RecordOf(node.mItemStorage[2]));
  const std::vector<uint8_t> links(record.begin() + 34, record.begin() + 46);
  EXPECT_EQ(links, (std::vector<uint8_t>{0x05, 0, 0, 0x80, 0x07, 0, 0, 0, 0x09, 0, 0, 0x80}));
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 46, record.begin() + 56), RecordOf(node.mExtraItems[0]));
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 56, record.end()),
            (std::vector<uint8_t>{0xEF, 0xBE, 0xAD, 0xDE, 0x01, 0, 0, 0x80}));
}

// 4 + 27 + 12 + 18 + 4 = 65 bytes. The links start at 4 + 3 * 9 = 31, and the one extra link is
// the last four bytes.
TEST_F(NodeTest, LeafRecordLayout) {
  cRTreeLeafNode node;
  Fill(node);
  const std::vector<uint8_t> record = RecordOf(node);
  ASSERT_EQ(record.size(), 4u + 3 * 9 + 3 * 4 + 2 * 9 + 1 * 4);
  EXPECT_EQ(FirstWord(record), LEAF_FLAG | 3u);
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 4, record.begin() + 13), RecordOf(node.mItemStorage[1]));
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 31, record.begin() + 43),
            (std::vector<uint8_t>{0x03, 0, 0, 0x80, 0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(std::vector<uint8_t>(record.end() - 4, record.end()), (std::vector<uint8_t>{0, 0, 0, 0x80}));
}

TEST_F(NodeTest, RecordsRoundTripByteForByte) {
  tInnerNode inner, innerCopy;
  Fill(inner);
  innerCopy.Init(&mHeader, false);
  ExpectReadBackAndRewritten(inner, innerCopy);
  EXPECT_EQ(LowWords(innerCopy.mItems[0]->GetTuple()), (std::vector<uint32_t>{10, 100}))
      << "coordinates read into a fresh node carry nothing beyond their record bytes";
  EXPECT_EQ(innerCopy.mLinks[0], 0x80000005u);
  EXPECT_EQ(innerCopy.mExtraLinks[0], 0xDEADBEEFu);
  EXPECT_EQ(LowWords(innerCopy.mExtraItems[0].GetSecondTuple()), (std::vector<uint32_t>{3, 4}));

  cRTreeLeafNode leaf, leafCopy;
  Fill(leaf);
  leafCopy.Init(&mHeader, true);
  ExpectReadBackAndRewritten(leaf, leafCopy);
  EXPECT_EQ(LowWords(leafCopy.mItems[0]->GetTuple()), (std::vector<uint32_t>{2, 8}));
  EXPECT_EQ(leafCopy.mItems[0]->mData, 0x7FFFFFFF);
  EXPECT_EQ(leafCopy.mExtraItems[0].mData, -9);
  EXPECT_EQ(leafCopy.mExtraLinks[0], 0x80000000u);
}

// A node has as many links as items plus the surplus, so an empty inner node with a surplus of 1
// still writes one link: 4 + 4 + 10 + 8 = 26 bytes. The leaf has a surplus of 0 and writes none.
TEST_F(NodeTest, EmptyNodesRecordTheirKindSurplusLinksAndExtras) {
  mHeader.mInnerFanoutSurplus = 1;
  tInnerNode inner, innerCopy;
  Fill(inner);
  inner.mItemCount = 0;
  inner.mLinks[0] = 0x80000011u;
  const std::vector<uint8_t> innerRecord = RecordOf(inner);
  EXPECT_EQ(innerRecord.size(), 4u + 1 * 4 + 1 * 10 + 2 * 4) << "one surplus link";
  EXPECT_EQ(FirstWord(innerRecord), 0u);
  innerCopy.Init(&mHeader, false);
  ExpectReadBackAndRewritten(inner, innerCopy);
  EXPECT_EQ(innerCopy.mLinks[0], 0x80000011u);

  cRTreeLeafNode leaf, leafCopy;
  Fill(leaf);
  leaf.mItemCount = 0;
  const std::vector<uint8_t> leafRecord = RecordOf(leaf);
  EXPECT_EQ(leafRecord.size(), 4u + 2 * 9 + 1 * 4);
  EXPECT_EQ(FirstWord(leafRecord), LEAF_FLAG);
  leafCopy.Init(&mHeader, true);
  ExpectReadBackAndRewritten(leaf, leafCopy);
}

// A leaf fanout capacity of 0 switches links off whatever the surplus, here 3. The records take 4
// + 27 + 18 + 4 = 53 bytes with three items, 26 with none and 62 with four.
TEST_F(NodeTest, LeafWithoutFanoutWritesNoLinks) {
  mHeader.mLeafFanoutCapacity = 0;
  mHeader.mLeafFanoutSurplus = 3;
  cRTreeLeafNode leaf, copy;
  Fill(leaf);
  EXPECT_EQ(leaf.GetLinkCount(), 0u);
  EXPECT_EQ(RecordOf(leaf).size(), 4u + 3 * 9 + 2 * 9 + 1 * 4);
  leaf.mItemCount = 0;
  EXPECT_EQ(RecordOf(leaf).size(), 4u + 2 * 9 + 1 * 4);
  leaf.mItemCount = 4;
  EXPECT_EQ(RecordOf(leaf).size(), 4u + 4 * 9 + 2 * 9 + 1 * 4);
  copy.Init(&mHeader, true);
  ExpectReadBackAndRewritten(leaf, copy);
}

// Init has to clear the extras, since a record includes them even with no items and unset memory
// would reach the stream. An empty inner record is 4 + 10 + 8 = 22 zero bytes.
TEST_F(NodeTest, FreshNodesWriteZeroedLinksAndExtras) {
  tInnerNode inner;
  inner.Init(&mHeader, false);
  inner.mItemCount = 0;
  EXPECT_EQ(RecordOf(inner), std::vector<uint8_t>(4 + 10 + 8, 0));
  for (uint32_t i = 0; i < inner.mLinks.Count(); i++) EXPECT_EQ(inner.mLinks[i], 0u) << i;

  cRTreeLeafNode leaf;
  leaf.Init(&mHeader, true);
  std::vector<uint8_t> expected(4 + 2 * 9 + 4, 0);
  // Byte 3 is the high byte of the little-endian first word, where the leaf flag lies.
  expected[3] = 0x80;
  EXPECT_EQ(RecordOf(leaf), expected);
  for (uint32_t i = 0; i < leaf.mLinks.Count(); i++) EXPECT_EQ(leaf.mLinks[i], 0u) << i;
}

// Items and links each get their capacity plus the overflow count, while the extras get exactly
// their own count.
TEST_F(NodeTest, InitSizesForTheHeaderAndKind) {
  tInnerNode inner;
  inner.Init(&mHeader, false);
  EXPECT_EQ(inner.mTreeHeader, &mHeader);
  EXPECT_FALSE(inner.mIsLeaf);
  EXPECT_EQ(inner.mItemStorage.Count(), 3u + 1);
  EXPECT_EQ(inner.mItems.Count(), 3u + 1);
  EXPECT_TRUE(ItemsInSlotOrder(inner));
  EXPECT_EQ(inner.mLinks.Count(), 3u + 1);
  EXPECT_EQ(inner.mExtraItems.Count(), 1u);
  EXPECT_EQ(inner.mExtraLinks.Count(), 2u);

  cRTreeHeader wider;
  wider.CreateSpaceDescriptor(3, 12);
  wider.mInnerItemCapacity = 5;
  wider.mInnerFanoutCapacity = 6;
  wider.mInnerExtraItemCount = 0;
  wider.mInnerExtraLinkCount = 0;
  wider.mOverflowItemCount = 2;
  // A second Init on a used node must follow the new header in every part: 5 + 2 = 7 item slots, 6
  // + 2 = 8 links, items of the new size and no extras.
  inner.Init(&wider, false);
  EXPECT_EQ(inner.mTreeHeader, &wider);
  EXPECT_EQ(inner.mItemStorage.Count(), 7u);
  EXPECT_TRUE(ItemsInSlotOrder(inner));
  for (uint32_t i = 0; i < inner.mItemStorage.Count(); i++) {
    EXPECT_EQ(inner.mItemStorage[i].GetSize(), cRTreeItem::GetSize(&wider)) << i;
  }
  EXPECT_EQ(inner.mLinks.Count(), 8u);
  EXPECT_EQ(inner.mExtraItems.Count(), 0u);
  EXPECT_EQ(inner.mExtraLinks.Count(), 0u);

  cRTreeLeafNode leaf;
  leaf.Init(&mHeader, true);
  EXPECT_TRUE(leaf.mIsLeaf);
  EXPECT_EQ(leaf.mItemStorage.Count(), 4u + 1);
  EXPECT_EQ(leaf.mLinks.Count(), 4u + 1);
  EXPECT_EQ(leaf.mExtraItems.Count(), 2u);
  EXPECT_EQ(leaf.mExtraLinks.Count(), 1u);
  EXPECT_EQ(leaf.mExtraItems[0].GetSize(), 9u);
}

TEST_F(NodeTest, FullNodeRecordHasTheRealNodeSize) {
  cRTreeHeader sized;
  sized.CreateSpaceDescriptor(2, 32);
  sized.SetNodeItemSize(cRTreeItem::GetSize(&sized));
  sized.SetLeafNodeItemSize(cRTreeLeafItem::GetSize(&sized));
  sized.ComputeNodeSize();

  tInnerNode inner;
  inner.Init(&sized, false);
  inner.mItemCount = sized.mInnerItemCapacity;
  EXPECT_EQ(RecordOf(inner).size(), sized.mRealInnerNodeSize);

  cRTreeLeafNode leaf;
  leaf.Init(&sized, true);
  leaf.mItemCount = sized.mLeafItemCapacity;
  const std::vector<uint8_t> record = RecordOf(leaf);
  EXPECT_EQ(record.size(), sized.mRealLeafNodeSize);
  EXPECT_LE(record.size(), sized.mNodeSize);
}

// Assignment takes over index, count, kind, items, links and extras. The header pointer, the dirty
// flag and the access stamp belong to the target and stay; source and target start with different
// ones so that a copied one would show.
TEST_F(NodeTest, AssignmentCopiesContentInItemOrder) {
  tInnerNode source;
  Fill(source);
  source.mIsDirty = false;
  source.mAccessStamp = 1;
  cRTreeHeader sameFigures(mHeader);
  tInnerNode target;
  target.Init(&sameFigures, false);
  target.mIsDirty = true;
  target.mAccessStamp = 99;

  target = source;
  EXPECT_EQ(target.mTreeHeader, &sameFigures);
  EXPECT_TRUE(target.mIsDirty);
  EXPECT_EQ(target.mAccessStamp, 99u);
  EXPECT_EQ(target.mIndex, 4);
  EXPECT_EQ(target.mItemCount, 3u);
  EXPECT_FALSE(target.mIsLeaf);
  EXPECT_TRUE(ItemsInSlotOrder(target));
  EXPECT_EQ(ItemRecords(target), ItemRecords(source));
  EXPECT_EQ(target.mLinks[0], 0x80000005u);
  EXPECT_EQ(target.mLinks[2], 0x80000009u);
  EXPECT_EQ(RecordOf(target), RecordOf(source));

  cRTreeLeafNode leafSource, leafTarget;
  Fill(leafSource);
  leafTarget.Init(&mHeader, true);
  leafTarget = leafSource;
  EXPECT_TRUE(ItemsInSlotOrder(leafTarget));
  EXPECT_EQ(ItemRecords(leafTarget), ItemRecords(leafSource));
  EXPECT_EQ(RecordOf(leafTarget), RecordOf(leafSource));
}

// Two items are copied, so slots 2 and 3 and their links must keep what was set beforehand; slot 2
// is an ordinary slot, slot 3 the overflow one.
TEST_F(NodeTest, AssignmentLeavesSlotsBeyondTheLiveItemsAlone) {
  tInnerNode source, target;
  Fill(source);
  source.mItemCount = 2;
  target.Init(&mHeader, false);
  SetBox(target.mItemStorage[2], 1, 1, 2, 2);
  SetBox(target.mItemStorage[3], 3, 3, 4, 4);
  target.mLinks[2] = 77;
  target.mLinks[3] = 78;

  target = source;
  EXPECT_EQ(LowWords(target.mItemStorage[2].GetSecondTuple()), (std::vector<uint32_t>{2, 2}));
  EXPECT_EQ(LowWords(target.mItemStorage[3].GetSecondTuple()), (std::vector<uint32_t>{4, 4}));
  EXPECT_EQ(target.mLinks[2], 77u);
  EXPECT_EQ(target.mLinks[3], 78u);
}

// A plain copy in item order would write slot 2 over slot 0 before slot 0 was read as the last
// item, so assigning a node to itself has to leave the items where they are.
TEST_F(NodeTest, SelfAssignmentChangesNothing) {
  tInnerNode node;
  Fill(node);
  node.mIsDirty = true;
  node.mAccessStamp = 5;
  const std::vector<uint8_t> before = RecordOf(node);
  tInnerNode& alias = node;
  node = alias;
  EXPECT_EQ(RecordOf(node), before);
  EXPECT_EQ(node.mItems[0], &node.mItemStorage[2]) << "the item order is kept as it was";
  EXPECT_TRUE(node.mIsDirty);
  EXPECT_EQ(node.mAccessStamp, 5u);
}

// The corners are found coordinate by coordinate and may come from different entries: over items 0
// to 2 the low x, 0, is from item 1 and the low y, 2, from item 2.
TEST_F(NodeTest, InnerMbrSpansTheEntriesOfARangeInItemOrder) {
  tInnerNode node;
  node.Init(&mHeader, false);
  node.mItemCount = 3;
  SetBox(node.mItemStorage[0], 1, 5, 3, 6);
  SetBox(node.mItemStorage[1], 0, 7, 2, 9);
  SetBox(node.mItemStorage[2], 4, 2, 6, 3);
  cTuple ql(mHeader.GetSpaceDescriptor()), qh(mHeader.GetSpaceDescriptor());

  node.GetMbr(0, 2, ql, qh);
  EXPECT_EQ(LowWords(ql), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(LowWords(qh), (std::vector<uint32_t>{6, 9}));
  // The tuples still hold the larger box of the call before, so this also shows that GetMbr starts
  // afresh.
  node.GetMbr(1, 1, ql, qh);
  EXPECT_EQ(LowWords(ql), (std::vector<uint32_t>{0, 7}));
  EXPECT_EQ(LowWords(qh), (std::vector<uint32_t>{2, 9}));
  node.GetMbr(0, 1, ql, qh);
  EXPECT_EQ(LowWords(ql), (std::vector<uint32_t>{0, 5}));
  EXPECT_EQ(LowWords(qh), (std::vector<uint32_t>{3, 9}));

  std::swap(node.mItems[0], node.mItems[2]);
  node.GetMbr(0, 0, ql, qh);
  EXPECT_EQ(LowWords(ql), (std::vector<uint32_t>{4, 2}));
  EXPECT_EQ(LowWords(qh), (std::vector<uint32_t>{6, 3}));
}

// (5, 1), (2, 8) and (7, 4) span (2, 1) to (7, 8), though neither corner is a point of the leaf. A
// range of one point gives that point as both corners.
TEST_F(NodeTest, LeafMbrSpansThePointsOfARangeInItemOrder) {
  cRTreeLeafNode node;
  node.Init(&mHeader, true);
  node.mItemCount = 3;
  SetLeaf(node.mItemStorage[0], 5, 1, 0);
  SetLeaf(node.mItemStorage[1], 2, 8, 0);
  SetLeaf(node.mItemStorage[2], 7, 4, 0);
  cTuple ql(mHeader.GetSpaceDescriptor()), qh(mHeader.GetSpaceDescriptor());

  node.GetMbr(ql, qh);
  EXPECT_EQ(LowWords(ql), (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(LowWords(qh), (std::vector<uint32_t>{7, 8}));
  node.GetMbr(0, 0, ql, qh);
  EXPECT_EQ(LowWords(ql), (std::vector<uint32_t>{5, 1}));
  EXPECT_EQ(LowWords(qh), (std::vector<uint32_t>{5, 1}));
  node.GetMbr(1, 2, ql, qh);
  EXPECT_EQ(LowWords(ql), (std::vector<uint32_t>{2, 4}));
  EXPECT_EQ(LowWords(qh), (std::vector<uint32_t>{7, 8}));

  std::swap(node.mItems[0], node.mItems[1]);
  node.GetMbr(0, 0, ql, qh);
  EXPECT_EQ(LowWords(ql), (std::vector<uint32_t>{2, 8}));
}

// The expected text is built from the items' own output, so it fixes the frame and the order, not
// the item format. A leaf item shows its point without the value. With no items the closing bar
// follows the opening line directly, giving three bars.
TEST_F(NodeTest, PrintDumpsIndexCountAndItems) {
  tInnerNode inner;
  Fill(inner);
  std::string expected = "|| 4 | 3 ||";
  for (uint32_t i = 0; i < 3; i++) {
    expected += " " + CaptureStdout([&] { inner.mItems[i]->Print(0); }) + " |\n";
  }
  expected += "|\n";
  EXPECT_EQ(CaptureStdout([&] { inner.Print(0); }), expected);

  cRTreeLeafNode leaf;
  leaf.Init(&mHeader, true);
  leaf.mIndex = -1;
  leaf.mItemCount = 1;
  SetLeaf(leaf.mItemStorage[0], 1, 2, 3);
  const std::string point = CaptureStdout([&] { leaf.mItemStorage[0].GetTuple().Print(0, ""); });
  EXPECT_EQ(CaptureStdout([&] { leaf.Print(0); }), "|| -1 | 1 || " + point + " |\n|\n");
  leaf.mItemCount = 0;
  EXPECT_EQ(CaptureStdout([&] { leaf.Print(0); }), "|| -1 | 0 |||\n");
}

// A record that must be refused, and the kind of node object it is read into.
struct DamagedRecordCase {
  const char* what;
  std::vector<uint8_t> record;
  // The kind of the object read into, which two cases set against the kind of the record.
  bool intoLeaf;
};

// A refused read must leave a count of 0 and the kind given by Init, so that the object can still
// be written as an empty node of its own kind.
TEST_F(NodeTest, DamagedRecordsAreRefusedLeavingAnEmptyNode) {
  tInnerNode inner;
  Fill(inner);
  const std::vector<uint8_t> innerRecord = RecordOf(inner);
  cRTreeLeafNode leaf;
  Fill(leaf);
  const std::vector<uint8_t> leafRecord = RecordOf(leaf);

  // 0x7FFFFFFF leaves the top bit clear, so the kind still matches and only the count is wrong.
  // Multiplied by the 10 bytes of an item it no longer fits 32 bits, where a size check could
  // wrap.
  std::vector<uint8_t> hugeCount = innerRecord;
  hugeCount[0] = hugeCount[1] = hugeCount[2] = 0xFF;
  hugeCount[3] = 0x7F;
  std::vector<uint8_t> hugeLeafCount = leafRecord;
  hugeLeafCount[0] = hugeLeafCount[1] = hugeLeafCount[2] = hugeLeafCount[3] = 0xFF;

  // One entry more than the capacity fits the object's overflow slot, but no record holds it.
  inner.mItemCount = 4;
  SetBox(inner.mItemStorage[3], 0, 0, 1, 1);
  const std::vector<uint8_t> overCapacity = RecordOf(inner);
  leaf.mItemCount = 5;
  SetLeaf(leaf.mItemStorage[3], 0, 0, 0);
  SetLeaf(leaf.mItemStorage[4], 0, 0, 0);
  const std::vector<uint8_t> leafOverCapacity = RecordOf(leaf);

  // Back to three entries, so that the reversed box is the one thing wrong: item 1 gets a low y of
  // 300 and a high y of 299.
  inner.mItemCount = 3;
  SetBox(inner.mItemStorage[1], 20, 300, 29, 299);
  const std::vector<uint8_t> reversedBox = RecordOf(inner);

  // The cut at 20 bytes ends 6 bytes into the second item, which starts at byte 14.
  const DamagedRecordCase cases[] = {
      {"item count 0x7FFFFFFF", hugeCount, false},
      {"leaf item count 0x7FFFFFFF", hugeLeafCount, true},
      {"inner capacity + 1", overCapacity, false},
      {"leaf capacity + 1", leafOverCapacity, true},
      {"entry with a reversed box", reversedBox, false},
      {"leaf record into an inner node", leafRecord, false},
      {"inner record into a leaf node", innerRecord, true},
      {"inner record without its last byte", std::vector<uint8_t>(innerRecord.begin(), innerRecord.end() - 1), false},
      {"inner record cut inside an item", std::vector<uint8_t>(innerRecord.begin(), innerRecord.begin() + 20), false},
      {"leaf record without its last byte", std::vector<uint8_t>(leafRecord.begin(), leafRecord.end() - 1), true},
      {"half a first word", std::vector<uint8_t>(innerRecord.begin(), innerRecord.begin() + 2), false},
      {"no bytes at all", {}, false},
  };
  for (const auto& c : cases) {
    cCharStream stream;
    Load(stream, c.record);
    if (c.intoLeaf) {
      cRTreeLeafNode target;
      target.Init(&mHeader, true);
      target.mIsDirty = true;
      EXPECT_FALSE(target.Read(&stream)) << c.what;
      EXPECT_EQ(target.mItemCount, 0u) << c.what;
      EXPECT_TRUE(target.mIsLeaf) << c.what;
      EXPECT_FALSE(target.mIsDirty) << c.what;
      EXPECT_EQ(FirstWord(RecordOf(target)), LEAF_FLAG) << c.what;
    } else {
      tInnerNode target;
      target.Init(&mHeader, false);
      EXPECT_FALSE(target.Read(&stream)) << c.what;
      EXPECT_EQ(target.mItemCount, 0u) << c.what;
      EXPECT_FALSE(target.mIsLeaf) << c.what;
      EXPECT_EQ(FirstWord(RecordOf(target)), 0u) << c.what;
    }
  }
}

// A copy or read of fewer items than before must not leave two order entries on one slot: the free
// slots behind the items are where the next entries go.
TEST_F(NodeTest, CopyAndReadRestoreEverySlotToTheItemOrder) {
  tInnerNode source;
  Fill(source);
  source.mItemCount = 1;
  const std::vector<uint8_t> record = RecordOf(source);

  tInnerNode read;
  read.Init(&mHeader, false);
  // Entry 0 now points to slot 3 and entry 3 to slot 0. Restoring the one live entry alone would
  // leave both of them on slot 0.
  std::swap(read.mItems[0], read.mItems[3]);
  cCharStream stream;
  Load(stream, record);
  ASSERT_TRUE(read.Read(&stream));
  EXPECT_TRUE(ItemsInSlotOrder(read));

  tInnerNode copy;
  copy.Init(&mHeader, false);
  // Both swapped entries lie behind the single item copied, so a copy that reset only live entries
  // would miss them.
  std::swap(copy.mItems[1], copy.mItems[3]);
  copy = source;
  EXPECT_TRUE(ItemsInSlotOrder(copy));
}

}  // namespace
