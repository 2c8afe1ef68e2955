/*
 * Drives the exported header functions through an opaque handle and checks the cRTreeHeader behind
 * it with a cast. The calls build on one another: a space descriptor must exist before item sizes
 * mean much, the item sizes go into the header, and node size or capacity is computed from them
 * last. The fixture gives each test a fresh header and releases it afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "header/cRTreeHeader.h"
#include "kelvara.h"

namespace {

cRTreeHeader* AsHeader(kelvara_header* handle) { return reinterpret_cast<cRTreeHeader*>(handle); }

// A host's header, released at the end of the test.
struct HostHeader : ::testing::Test {
  HostHeader() : handle(f_header()) {}
  ~HostHeader() override { f_header_delete(handle); }
  kelvara_header* handle;
};

}  // namespace

TEST_F(HostHeader, NewHeaderIsAnRTreeHeaderWithDefaultSizes) {
  ASSERT_NE(handle, nullptr);
  const cRTreeHeader* header = AsHeader(handle);
  EXPECT_STREQ(header->mName, "R-Tree");
  EXPECT_EQ(header->mInnerItemCapacity, 30u);
  EXPECT_EQ(header->mNodeSize, 0xFFFFFFFFu);
  EXPECT_EQ(header->GetSpaceDescriptor(), nullptr);
}

TEST_F(HostHeader, CreateSpaceDescriptorReturnsTheHeadersNewDescriptor) {
  f_header_CreateSpaceDescriptor(handle, 5, 8);
  // The second call replaces the 5-dimensional descriptor, so the dimension read below is 2 and
  // not 5.
  kelvara_space* second = f_header_CreateSpaceDescriptor(handle, 2, 32);
  EXPECT_EQ(reinterpret_cast<cSpaceDescriptor*>(second), AsHeader(handle)->GetSpaceDescriptor());
  EXPECT_EQ(f_header_GetSpaceDescriptor_GetDimension(handle), 2);
}

TEST_F(HostHeader, SetBitSizeReturnsTheIndexAndIgnoresOneOutsideTheDimension) {
  f_header_CreateSpaceDescriptor(handle, 2, 32);
  // Dimension 2 has the indexes 0 and 1. Index 2 and index -1 come back as given but change
  // nothing, so the leaf item keeps 4 + 4 coordinate bytes plus 4 for its value, 12 in all.
  EXPECT_EQ(f_header_GetSpaceDescriptor_SetBitSize(handle, 2, 8), 2);
  EXPECT_EQ(f_header_GetSpaceDescriptor_SetBitSize(handle, -1, 8), -1);
  EXPECT_EQ(f_cRTreeLeafItem_GetSize(handle), 12);

  EXPECT_EQ(f_header_GetSpaceDescriptor_SetBitSize(handle, 1, 8), 1);
  EXPECT_EQ(AsHeader(handle)->GetSpaceDescriptor()->GetBitSize(1), 8);
  EXPECT_EQ(f_cRTreeLeafItem_GetSize(handle), 9);
}

TEST_F(HostHeader, ItemSizesFollowTheSpace) {
  // Each coordinate is rounded up to whole bytes by itself. Three 1-bit coordinates take 3 bytes,
  // not 1, so a leaf item is 3 + 4 = 7 and an inner item, with two corners, is 6. Without
  // dimensions only the leaf's 4-byte value remains.
  const struct {
    int32_t dimension, bitSize, innerSize, leafSize;
  } cases[] = {{2, 32, 16, 12}, {1, 12, 4, 6}, {3, 1, 6, 7}, {0, 32, 0, 4}};
  for (const auto& c : cases) {
    f_header_CreateSpaceDescriptor(handle, c.dimension, c.bitSize);
    EXPECT_EQ(f_cRTreeItem_GetSize(handle), c.innerSize) << c.dimension << "x" << c.bitSize;
    EXPECT_EQ(f_cRTreeLeafItem_GetSize(handle), c.leafSize) << c.dimension << "x" << c.bitSize;
  }
  EXPECT_EQ(f_cRTreeLeafItem_size(), 24);
}

TEST_F(HostHeader, SpaceFunctionsOnAHeaderWithoutSpaceDoNothing) {
  EXPECT_EQ(f_header_GetSpaceDescriptor_SetBitSize(handle, 0, 8), 0);
  EXPECT_EQ(f_header_GetSpaceDescriptor_GetDimension(handle), 0);
  EXPECT_EQ(f_cRTreeItem_GetSize(handle), 0);
  EXPECT_EQ(f_cRTreeLeafItem_GetSize(handle), 4);
  EXPECT_EQ(AsHeader(handle)->GetSpaceDescriptor(), nullptr);
}

TEST_F(HostHeader, SettersReturnTheBytesGiven) {
  EXPECT_EQ(f_header_SetNodeSize(handle, 2048), 2048);
  EXPECT_EQ(f_header_SetNodeItemSize(handle, 16), 16);
  EXPECT_EQ(f_header_SetLeafNodeItemSize(handle, 12), 12);
  EXPECT_EQ(AsHeader(handle)->mNodeSize, 2048u);
  EXPECT_EQ(AsHeader(handle)->mNodeItemSize, 16u);
  EXPECT_EQ(AsHeader(handle)->mLeafNodeItemSize, 12u);
}

TEST_F(HostHeader, HostSizingSequencesGiveTheRealLeafNodeSize) {
  f_header_CreateSpaceDescriptor(handle, 2, 32);
  f_header_SetNodeItemSize(handle, f_cRTreeItem_GetSize(handle));
  f_header_SetLeafNodeItemSize(handle, f_cRTreeLeafItem_GetSize(handle));
  EXPECT_EQ(f_header_ComputeNodeSize(handle), 596);
  EXPECT_EQ(AsHeader(handle)->mNodeSize, 604u);

  // Now the size is given and the capacities follow. 340 leaf items of 12 bytes take 4080 bytes, 8
  // below the returned 4088.
  f_header_SetNodeSize(handle, 4096);
  EXPECT_EQ(f_header_ComputeNodeCapacity(handle), 4088);
  EXPECT_EQ(AsHeader(handle)->mInnerItemCapacity, 204u);
  EXPECT_EQ(AsHeader(handle)->mLeafItemCapacity, 340u);
}

TEST(HeaderExport, DeleteOfNullDoesNothing) { f_header_delete(nullptr); }
