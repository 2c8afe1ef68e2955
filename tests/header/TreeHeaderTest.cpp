/*
 * Checks the arithmetic and bookkeeping of cRTreeHeader: what a new or copied header holds, how
 * node sizes and item capacities follow from each other, and what the statistics report prints. A
 * host first describes the space and sets the two item sizes, then goes one of two ways.
 * ComputeNodeSize derives the node size from the inner capacity and fits the leaf capacity into
 * it, while ComputeNodeCapacity takes a given node size and derives both capacities. The
 * utilization figures and PrintInfo then combine those capacities with the node and item counts.
 * Expected numbers rest on 4 bytes per link plus 4 bytes per record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TestSupport.h"
#include "header/cRTreeHeader.h"

namespace {

// Read as a signed 32-bit value this is -1, which is why one constant serves signed and unsigned
// fields alike.
const uint32_t UNSET = 0xFFFFFFFFu;

// Two dimensions of 32 bits: inner items of 16 bytes, leaf items of 12.
struct TwoWordSpace : ::testing::Test {
  // Both item sizes have to be set before anything is computed, because a new header holds all
  // ones in them and the record sizes multiply by them.
  TwoWordSpace() {
    header.CreateSpaceDescriptor(2, 32);
    header.SetNodeItemSize(16);
    header.SetLeafNodeItemSize(12);
  }
  cRTreeHeader header;
};

}  // namespace

TEST(TreeHeader, NewHeaderCarriesTheRTreeDefaults) {
  const cRTreeHeader header(0);
  EXPECT_STREQ(header.mName, "R-Tree");
  EXPECT_FLOAT_EQ(header.mRatio, 0.2f);
  EXPECT_EQ(header.mVersion, 0x20030808u);
  EXPECT_EQ(header.mInnerItemCapacity, 30u);
  EXPECT_EQ(header.mInnerFanoutCapacity, 30u);
  EXPECT_EQ(header.mInnerFanoutSurplus, 0);
  EXPECT_EQ(header.mInnerExtraItemCount, 0u);
  EXPECT_EQ(header.mInnerExtraLinkCount, 0u);
  EXPECT_EQ(header.mLeafFanoutCapacity, 0u);
  EXPECT_EQ(header.mLeafExtraItemCount, 0u);
  // This one extra link is the 4 bytes a leaf record has beyond its items and its closing 4 bytes,
  // even when the leaf fanout is 0.
  EXPECT_EQ(header.mLeafExtraLinkCount, 1u);
  EXPECT_EQ(header.mOverflowItemCount, 1u);
  EXPECT_EQ(header.mAveragedQueryCounterCount, 4u);
  EXPECT_EQ(header.mPlainQueryCounterCount, 5u);
  EXPECT_EQ(header.mQueryTimerCount, 3u);
  EXPECT_TRUE(header.mMeasureQueryTime);
  EXPECT_TRUE(header.mMeasureQueryCount);
  EXPECT_TRUE(header.mMeasureCacheTime);
  EXPECT_TRUE(header.mMeasureCacheCount);
  EXPECT_EQ(header.mHeaderSize, 2048u);
  EXPECT_EQ(header.mMagic, 0x12340602u);
  EXPECT_EQ(header.mRecordSize, 260);
  EXPECT_EQ(header.GetSpaceDescriptor(), nullptr);
}

TEST(TreeHeader, SizesTheHostHasNotSetAreAllOnes) {
  const cRTreeHeader header(0);
  // The surplus is a signed field, so its -1 is cast to compare as all ones with the rest. A
  // failure prints the index into this array: 0 is mNodeSize, 10 is mLeafFanoutSurplus.
  const uint32_t unsetFields[] = {header.mNodeSize,
                                  header.mRealInnerNodeSize,
                                  header.mRealLeafNodeSize,
                                  header.mLeafNodeCount,
                                  header.mInnerNodeCount,
                                  header.mLeafItemCount,
                                  header.mInnerItemCount,
                                  header.mLeafItemCapacity,
                                  header.mNodeItemSize,
                                  header.mLeafNodeItemSize,
                                  static_cast<uint32_t>(header.mLeafFanoutSurplus)};
  for (size_t i = 0; i < sizeof unsetFields / sizeof unsetFields[0]; i++) EXPECT_EQ(unsetFields[i], UNSET) << i;
}

// Values on both sides of the known range, 3 and -1, have to fall back to the name of variant 0
// and not index past a table.
TEST(TreeHeader, VariantChoosesTheNameAndUnknownVariantsCountAsZero) {
  const struct {
    int32_t variant;
    const char* name;
  } cases[] = {{0, "R-Tree"}, {1, "R+-Tree"}, {2, "R*-Tree"}, {3, "R-Tree"}, {-1, "R-Tree"}};
  for (const auto& c : cases) {
    const cRTreeHeader header(c.variant);
    EXPECT_STREQ(header.mName, c.name) << c.variant;
    EXPECT_EQ(header.mName[std::strlen(c.name)], '\0');
  }
}

TEST(TreeHeader, CopyTakesEveryRecordFieldAndItsOwnDescriptor) {
  cRTreeHeader source(2);
  cSpaceDescriptor* sourceSpace = source.CreateSpaceDescriptor(3, 17);
  // Makes the dimensions unequal, so a copy rebuilt from just the dimension count and the common
  // 17 bits would fail IsSameSpace below.
  sourceSpace->SetBitSize(1, 5);
  source.mName[9] = 'x';  // behind the terminator: not part of the name
  source.mRatio = 0.75f;
  source.mLastNodeIndex = 41;
  source.mHeight = 3;
  source.mNodeSize = 1000;
  source.mLeafItemCount = 77;
  source.mLeafFanoutSurplus = -4;
  source.mMeasureCacheTime = false;
  source.mHeaderSize = 4096;
  source.mMagic = 0xABCD;
  source.mChecksum = 0x1234;
  // Only the address matters: it gives the source a non-null pool pointer, so that a null in the
  // copy shows the pointer was left behind.
  int sentinel = 0;
  source.mTreePool = reinterpret_cast<cTreePool*>(&sentinel);

  const cRTreeHeader copy(source);
  EXPECT_STREQ(copy.mName, "R*-Tree");
  EXPECT_EQ(copy.mName[9], '\0');
  EXPECT_FLOAT_EQ(copy.mRatio, 0.75f);
  EXPECT_EQ(copy.mLastNodeIndex, 41);
  EXPECT_EQ(copy.mHeight, 3);
  EXPECT_EQ(copy.mNodeSize, 1000u);
  EXPECT_EQ(copy.mLeafItemCount, 77u);
  EXPECT_EQ(copy.mLeafFanoutSurplus, -4);
  EXPECT_EQ(copy.mInnerItemCapacity, 30u);
  EXPECT_FALSE(copy.mMeasureCacheTime);
  EXPECT_TRUE(copy.mMeasureQueryTime);
  EXPECT_EQ(copy.mHeaderSize, 4096u);
  EXPECT_EQ(copy.mMagic, 0xABCDu);
  // The checksum and the pool pointer are the exceptions to the copy: both start afresh, although
  // the source had them set.
  EXPECT_EQ(copy.mChecksum, 0u);
  EXPECT_EQ(copy.mRecordSize, 260);
  EXPECT_EQ(copy.mTreePool, nullptr);

  ASSERT_NE(copy.GetSpaceDescriptor(), nullptr);
  // Equal content in a different object: a later change to the source's space must not reach the
  // copy.
  EXPECT_NE(copy.GetSpaceDescriptor(), sourceSpace);
  EXPECT_TRUE(copy.GetSpaceDescriptor()->IsSameSpace(*sourceSpace));
}

TEST(TreeHeader, CreateSpaceDescriptorReplacesTheOldOne) {
  cRTreeHeader header;
  header.CreateSpaceDescriptor(4, 8);
  cSpaceDescriptor* second = header.CreateSpaceDescriptor(2, 12);
  EXPECT_EQ(header.GetSpaceDescriptor(), second);
  EXPECT_EQ(second->GetDimension(), 2u);
  EXPECT_EQ(second->GetBitSize(1), 12);
}

TEST_F(TwoWordSpace, ComputeNodeSizeFitsTheLeafCapacityIntoTheInnerNode) {
  // The return value is the real leaf size, not the node size. A leaf record takes 12 n + 8 bytes
  // here, so 49 items give 596, and 50 would give 608, more than the 604 of the inner node.
  EXPECT_EQ(header.ComputeNodeSize(), 596u);
  EXPECT_EQ(header.mNodeSize, 604u);  // 30 x 16 + 30 x 4 + 4
  EXPECT_EQ(header.mRealInnerNodeSize, 604u);
  EXPECT_EQ(header.mInnerFanoutSurplus, 0);
  EXPECT_EQ(header.mLeafItemCapacity, 49u);
  EXPECT_EQ(header.mLeafFanoutCapacity, 0u);
  EXPECT_EQ(header.mRealLeafNodeSize, 596u);
}

TEST_F(TwoWordSpace, ComputeNodeSizeMovesALeafFanoutAlongWithTheLeafCapacity) {
  // A leaf fanout other than 0 gives each leaf item a link as well. The 5 itself does not survive:
  // the fanout ends as item capacity plus surplus, 36 + 2.
  header.mLeafFanoutCapacity = 5;
  header.mLeafFanoutSurplus = 2;
  // Leaf record: 12 n + (1 + n + 2) x 4 + 4 = 16 n + 16, the largest n fitting 604 is 36.
  EXPECT_EQ(header.ComputeNodeSize(), 592u);
  EXPECT_EQ(header.mLeafItemCapacity, 36u);
  EXPECT_EQ(header.mLeafFanoutCapacity, 38u);
}

TEST_F(TwoWordSpace, ComputeNodeCapacityDerivesTheCapacitiesFromTheNodeSize) {
  // An inner record takes 20 n + 4 bytes and a leaf record 12 n + 8. For 4096 that gives 204 inner
  // items (4084 bytes) and 340 leaf items (4088 bytes).
  const struct {
    uint32_t nodeSize, innerCapacity, leafCapacity, realLeafSize;
  } cases[] = {{2048, 102, 170, 2048}, {4096, 204, 340, 4088}};
  for (const auto& c : cases) {
    header.SetNodeSize(c.nodeSize);
    // A marker no computation would give here: the real inner sizes would be 2044 and 4084.
    header.mRealInnerNodeSize = 7;
    EXPECT_EQ(header.ComputeNodeCapacity(), c.realLeafSize) << c.nodeSize;
    EXPECT_EQ(header.mInnerItemCapacity, c.innerCapacity) << c.nodeSize;
    EXPECT_EQ(header.mInnerFanoutCapacity, c.innerCapacity) << c.nodeSize;
    EXPECT_EQ(header.mLeafItemCapacity, c.leafCapacity) << c.nodeSize;
    EXPECT_EQ(header.mRealLeafNodeSize, c.realLeafSize) << c.nodeSize;
    EXPECT_EQ(header.mRealInnerNodeSize, 7u) << c.nodeSize;  // not this operation's business
  }
}

TEST_F(TwoWordSpace, ComputeNodeCapacityKeepsRoomForTheInnerFanoutSurplus) {
  header.SetNodeSize(2048);
  header.mInnerFanoutSurplus = 3;  // 102 items and 105 links would need 2056 bytes
  header.ComputeNodeCapacity();
  // 101 items with 104 links take 1616 + 416 + 4 = 2036 bytes. The surplus only reserves space;
  // unlike the leaf fanout above, the inner fanout capacity does not include it.
  EXPECT_EQ(header.mInnerItemCapacity, 101u);
  EXPECT_EQ(header.mInnerFanoutCapacity, 101u);
}

TEST_F(TwoWordSpace, CapacitySearchFromEitherSideEndsAtTheLargestFit) {
  header.SetNodeSize(604);
  // Starts below, at and above the answer, so the search has to grow as well as shrink, and must
  // stop at 49 even from its direct neighbours 48 and 50.
  for (uint32_t start : {1u, 48u, 49u, 50u, 100u}) {
    header.mLeafItemCapacity = start;
    EXPECT_EQ(header.AdjustItemCapacity(false), 596u) << start;
    EXPECT_EQ(header.mLeafItemCapacity, 49u) << start;
    EXPECT_EQ(header.mRealLeafNodeSize, 596u) << start;
    EXPECT_EQ(header.mLeafFanoutCapacity, 0u) << start;
  }
}

TEST_F(TwoWordSpace, InnerCapacitySearchMovesTheInnerFanoutToo) {
  header.SetNodeSize(604);
  // 50 items with 50 links take 1004 bytes, so the search has to go down to 30, where the record
  // fills the 604 bytes exactly.
  header.mInnerItemCapacity = 50;
  header.mInnerFanoutCapacity = 50;
  EXPECT_EQ(header.AdjustItemCapacity(true), 604u);
  EXPECT_EQ(header.mInnerItemCapacity, 30u);
  EXPECT_EQ(header.mInnerFanoutCapacity, 30u);
  EXPECT_EQ(header.mRealInnerNodeSize, 604u);
}

TEST_F(TwoWordSpace, StoredRecordSizesWrapWhileTheWideOnesDoNot) {
  // Two items of 0x80000000 bytes make exactly 2^32, which vanishes in 32 bits and leaves just the
  // links and the closing 4 bytes: 2 x 4 + 4 = 12.
  header.SetNodeItemSize(0x80000000u);
  header.SetLeafNodeItemSize(0x80000000u);
  header.mInnerItemCapacity = 2;
  header.mInnerFanoutCapacity = 2;
  header.mLeafItemCapacity = 2;
  // The wide sizes are checked before ComputeNodeSize, since that call chooses a leaf capacity of
  // its own.
  EXPECT_EQ(header.InnerRecordSize(), 0x100000000ull + 2 * 4 + 4);
  EXPECT_EQ(header.LeafRecordSize(), 0x100000000ull + 1 * 4 + 4);
  header.ComputeNodeSize();
  EXPECT_EQ(header.mRealInnerNodeSize, 12u);
  EXPECT_EQ(header.mNodeSize, 12u);
}

// Capacities 30 inner and 49 leaf items; the counts, and the percentages of used item slots they give.
struct UtilizationCase {
  const char* what;
  uint32_t innerNodes, leafNodes, innerItems, leafItems;
  float inner, leaf, average;
};
// The small tree uses 3 of 30 inner slots and 100 of 3 x 49 = 147 leaf slots. The average is taken
// over all slots, 103 of 177 or 58.2%, and is not the mean of the two percentages. Without nodes
// the divisor would be 0, and the result has to be 0 instead.
const UtilizationCase kUtilizations[] = {
    {"a small tree", 1, 3, 3, 100, 10.0f, static_cast<float>(100.0 / 147.0 * 100.0),
     static_cast<float>(103.0 / 177.0 * 100.0)},
    {"no nodes of either kind", 0, 0, 0, 0, 0.0f, 0.0f, 0.0f},
};

TEST(TreeHeader, UtilizationIsThePercentageOfUsedItemSlotsAndZeroWithoutNodes) {
  for (const auto& c : kUtilizations) {
    cRTreeHeader header;
    header.mInnerItemCapacity = 30;
    header.mLeafItemCapacity = 49;
    header.mInnerNodeCount = c.innerNodes;
    header.mLeafNodeCount = c.leafNodes;
    header.mInnerItemCount = c.innerItems;
    header.mLeafItemCount = c.leafItems;
    EXPECT_FLOAT_EQ(header.GetInnerUtilization(), c.inner) << c.what;
    EXPECT_FLOAT_EQ(header.GetLeafUtilization(), c.leaf) << c.what;
    EXPECT_FLOAT_EQ(header.GetAverageUtilization(), c.average) << c.what;
    EXPECT_EQ(header.GetNodeCount(), c.innerNodes + c.leafNodes) << c.what;
  }
}

// With 0x8000 items, the wrapped product of 0x10000 slots gives 50%; the unwrapped one would give
// nearly 0.
TEST(TreeHeader, UtilizationTakesTheWrappedProductAsUnsigned) {
  cRTreeHeader header;
  header.mInnerItemCapacity = 0x10000;
  header.mInnerNodeCount = 0x10001;  // product wraps to 0x10000
  header.mInnerItemCount = 0x8000;
  EXPECT_FLOAT_EQ(header.GetInnerUtilization(), 50.0f);
}

namespace {

// Sized as a host would size it, with the counts of a small tree.
cRTreeHeader SmallTreeHeader() {
  cRTreeHeader header;
  header.CreateSpaceDescriptor(2, 32);
  header.SetNodeItemSize(16);
  header.SetLeafNodeItemSize(12);
  header.ComputeNodeSize();
  header.mHeight = 2;
  header.mInnerNodeCount = 1;
  header.mLeafNodeCount = 3;
  header.mInnerItemCount = 3;
  header.mLeafItemCount = 100;
  return header;
}

}  // namespace

TEST(TreeHeaderReport, PrintsThirteenLinesAndReturnsTheLastLinesLength) {
  const cRTreeHeader header = SmallTreeHeader();
  int length = 0;
  // The lambda captures by reference to bring the return value out, as CaptureStdout itself
  // returns the printed text.
  const std::string text = CaptureStdout([&] { length = header.PrintInfo(10, 4); });
  EXPECT_EQ(text,
            "****************************** Tree statistics: *******************************\n"
            "Height:                2\n"
            "Inner item capacity:   30\t Leaf item capacity:   49\n"
            "Inner fanout capacity: 30\t Leaf fanout capacity: 0\n"
            "Item count:            103\t (inner items: 3\t+  leaf items: 100)\n"
            "Node count:            4\t (inner nodes: 1\t+  leaf nodes: 3)\n"
            "Average utilization:   58.2%\t (inner nodes: 10.0% \t;  leaf nodes: 68.0%)\n"
            "Node size:             604B\n"
            "Real inner node size:  604B\t Real leaf node size:  596B\n"
            "Inner node item size:  16B\t Leaf node item size:  12B\n"
            "Cache size [node]:     40 (H=10,N=4)\n"
            "Dimension:             2\t Domains cardinality:  32\n"
            "*******************************************************************************\n");
  // 79 asterisks and the newline, so the length of the closing line alone and not of the whole
  // report.
  EXPECT_EQ(length, 80);
}

TEST(TreeHeaderReport, KindWithoutNodesShowsZeroUtilization) {
  cRTreeHeader header = SmallTreeHeader();
  // With the inner counts at 0 the average has to equal the leaf figure, 100 of 147 slots.
  header.mInnerNodeCount = 0;
  header.mInnerItemCount = 0;
  const std::string text = CaptureStdout([&] { header.PrintInfo(1, 1); });
  EXPECT_NE(text.find("Average utilization:   68.0%\t (inner nodes: 0.0% \t;  leaf nodes: 68.0%)\n"), std::string::npos)
      << text;
}

TEST(TreeHeaderReport, SpaceLineOfAnEmptySpaceShowsZeros) {
  cRTreeHeader header = SmallTreeHeader();
  // Replaces the two-dimensional space. With no dimension to take a bit size from, the report
  // shows 0 and not the 32 passed here.
  header.CreateSpaceDescriptor(0, 32);
  const std::string text = CaptureStdout([&] { header.PrintInfo(1, 1); });
  EXPECT_NE(text.find("Dimension:             0\t Domains cardinality:  0\n"), std::string::npos) << text;
}
