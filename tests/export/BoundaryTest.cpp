// Arguments a host can easily get wrong at the C boundary: null handles and out-pointers, wild dimensions
// and bit sizes, sizes that make no sense, files that cannot be opened. None may crash the host.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "HostSupport.h"
#include "TestSupport.h"
#include "TreeTestSupport.h"
#include "header/cRTreeHeader.h"
#include "kelvara.h"
#include "platform/cPlatformFile.h"

namespace {

const int32_t kLargestDimension = KELVARA_MAX_DIMENSION(KELVARA_MAX_HEADER_AREA_SIZE);

// Looks behind the opaque handle, which works only as long as the handle is the header object's
// own address. Tests use it for bit sizes and capacities that they do not read through an export.
cRTreeHeader* AsHeader(kelvara_header* handle) { return reinterpret_cast<cRTreeHeader*>(handle); }

// A host's header, released at the end of the test.
struct HostHeaderBoundary : ::testing::Test {
  HostHeaderBoundary() : handle(f_header()) {}
  // Needs no null check, because releasing a null header does nothing.
  ~HostHeaderBoundary() override { f_header_delete(handle); }
  kelvara_header* handle;
};

// Wraps exports with different result types in one signature, so that a single loop can check them
// all.
struct NullCase {
  const char* name;
  std::function<int64_t()> call;  // the export's result, 0 for one without
};

}  // namespace

TEST(NullHandle, EveryHeaderLeafItemAndTimerExportDoesNothingAndGivesZero) {
  // Exports that return a pointer are mapped to 0 for null and 1 otherwise. Those without a result
  // use the comma operator to yield 0, so for them the test can fail only by crashing.
  const NullCase cases[] = {
      {"f_header_CreateSpaceDescriptor",
       [] { return f_header_CreateSpaceDescriptor(nullptr, 2, 32) == nullptr ? 0 : 1; }},
      {"f_header_GetSpaceDescriptor_SetBitSize", [] { return f_header_GetSpaceDescriptor_SetBitSize(nullptr, 1, 8); }},
      {"f_header_GetSpaceDescriptor_GetDimension", [] { return f_header_GetSpaceDescriptor_GetDimension(nullptr); }},
      {"f_header_ComputeNodeSize", [] { return f_header_ComputeNodeSize(nullptr); }},
      {"f_header_ComputeNodeCapacity", [] { return f_header_ComputeNodeCapacity(nullptr); }},
      {"f_header_SetNodeSize", [] { return f_header_SetNodeSize(nullptr, 2048); }},
      {"f_header_SetNodeItemSize", [] { return f_header_SetNodeItemSize(nullptr, 16); }},
      {"f_header_SetLeafNodeItemSize", [] { return f_header_SetLeafNodeItemSize(nullptr, 12); }},
      {"f_header_delete", [] { return f_header_delete(nullptr), 0; }},
      {"f_cRTreeItem_GetSize", [] { return f_cRTreeItem_GetSize(nullptr); }},
      {"f_cRTreeLeafItem_GetSize", [] { return f_cRTreeLeafItem_GetSize(nullptr); }},
      {"f_leafitem", [] { return f_leafitem(nullptr) == nullptr ? 0 : 1; }},
      {"f_leafitem_Resize", [] { return f_leafitem_Resize(nullptr, nullptr), 0; }},
      {"f_leafitem_GetTuple_GetValue_SetInt", [] { return f_leafitem_GetTuple_GetValue_SetInt(nullptr, 0, 7), 0; }},
      {"f_leafitem_GetTuple_GetValue_GenerateRandom",
       [] { return f_leafitem_GetTuple_GetValue_GenerateRandom(nullptr, 0), 0; }},
      {"f_leafitem_delete", [] { return f_leafitem_delete(nullptr), 0; }},
      {"f_timer_Start", [] { return f_timer_Start(nullptr); }},
      {"f_timer_Stop", [] { return f_timer_Stop(nullptr), 0; }},
      {"f_timer_Print", [] { return f_timer_Print(nullptr, "x\n"); }},
      {"f_timer_Delete", [] { return f_timer_Delete(nullptr), 0; }},
      {"f_tuples_Delete", [] { return f_tuples_Delete(nullptr), 0; }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), 0) << c.name;
}

TEST(NullHandle, LeafItemBoundToNoSpaceIgnoresCoordinateCalls) {
  // This item has no space and therefore no coordinates. The calls on it, including the resize
  // with a null header, must leave it in a state that can still be released.
  kelvara_leafitem* item = f_leafitem1();
  ASSERT_NE(item, nullptr);
  f_leafitem_GetTuple_GetValue_SetInt(item, 0, 7);
  f_leafitem_GetTuple_GetValue_GenerateRandom(item, 3);
  f_leafitem_Resize(item, nullptr);
  f_leafitem_delete(item);
}

TEST_F(HostHeaderBoundary, DimensionOutsideTheStorableRangeIsRefusedAndKeepsTheSpace) {
  // Gives the header a valid space first, so that each refusal can be checked to leave dimension 2
  // in place. The value one above the largest dimension tests the exact limit, the others test
  // extreme and negative input.
  ASSERT_NE(f_header_CreateSpaceDescriptor(handle, 2, 16), nullptr);
  for (int32_t dimension : {-1, INT32_MIN, kLargestDimension + 1, INT32_MAX}) {
    EXPECT_EQ(f_header_CreateSpaceDescriptor(handle, dimension, 16), nullptr) << dimension;
    EXPECT_EQ(f_header_GetSpaceDescriptor_GetDimension(handle), 2) << dimension;
  }
}

TEST_F(HostHeaderBoundary, LargestStorableDimensionIsAccepted) {
  EXPECT_NE(f_header_CreateSpaceDescriptor(handle, kLargestDimension, 8), nullptr);
  EXPECT_EQ(f_header_GetSpaceDescriptor_GetDimension(handle), kLargestDimension);
  // At 8 bits each dimension takes one byte, and a leaf item adds 4 bytes to its tuple.
  EXPECT_EQ(f_cRTreeLeafItem_GetSize(handle), kLargestDimension + 4);
}

TEST_F(HostHeaderBoundary, BitSizesAreClampedToTheSupportedWidths) {
  const struct {
    int32_t given, kept;
  } cases[] = {{-1, 0}, {INT32_MIN, 0}, {0, 0}, {1, 1}, {KELVARA_MAX_BIT_SIZE, KELVARA_MAX_BIT_SIZE},
               {KELVARA_MAX_BIT_SIZE + 1, KELVARA_MAX_BIT_SIZE}, {INT32_MAX, KELVARA_MAX_BIT_SIZE}};
  for (const auto& c : cases) {
    // Creation and the later change of a width both clamp: dimension 1 shows the width kept at
    // creation, dimension 0 the one after the setter. Negative widths become 0 and widths above
    // the maximum become the maximum.
    ASSERT_NE(f_header_CreateSpaceDescriptor(handle, 2, c.given), nullptr) << c.given;
    EXPECT_EQ(AsHeader(handle)->GetSpaceDescriptor()->GetBitSize(1), c.kept) << c.given;
    f_header_GetSpaceDescriptor_SetBitSize(handle, 0, c.given);
    EXPECT_EQ(AsHeader(handle)->GetSpaceDescriptor()->GetBitSize(0), c.kept) << c.given;
  }
}

TEST_F(HostHeaderBoundary, LeafItemOfTheWidestClampedSpaceIsSmall) {
  // Unclamped, this width would ask for about 256 MB for each coordinate. The size check at the
  // end shows that the item is sized from the clamped width.
  f_header_CreateSpaceDescriptor(handle, 3, INT32_MAX);
  kelvara_leafitem* item = f_leafitem(handle);
  ASSERT_NE(item, nullptr);
  f_leafitem_GetTuple_GetValue_GenerateRandom(item, 2);
  f_leafitem_delete(item);
  EXPECT_EQ(f_cRTreeLeafItem_GetSize(handle), 3 * KELVARA_MAX_BIT_SIZE / 8 + 4);
}

// Item and node sizes a host may pass by mistake: unset, zero, negative, one byte, wrapping.
TEST_F(HostHeaderBoundary, SizingEndsOnSizesThatMakeNoSense) {
  // Every item size is paired with every node size, 64 pairs in all. A computation that looped
  // without end would hang the test instead of failing an expectation, so coming back from both
  // calls is the main point here.
  const int32_t sizes[] = {0, 1, 4, -1, -4, -5, INT32_MAX, INT32_MIN};
  f_header_CreateSpaceDescriptor(handle, 2, 32);
  for (int32_t itemSize : sizes) {
    for (int32_t nodeSize : sizes) {
      // All three sizes are set again on each pass, because ComputeNodeSize derives a new node
      // size and the next pair must not start from it.
      f_header_SetNodeItemSize(handle, itemSize);
      f_header_SetLeafNodeItemSize(handle, itemSize);
      f_header_SetNodeSize(handle, nodeSize);
      f_header_ComputeNodeCapacity(handle);
      f_header_ComputeNodeSize(handle);
      EXPECT_LE(AsHeader(handle)->mLeafItemCapacity, cTreeHeader::MAX_ITEM_CAPACITY) << itemSize << " " << nodeSize;
    }
  }
}

TEST_F(HostHeaderBoundary, SizingOfAnUnsizedHeaderEnds) {
  // The header is fresh from f_header, with neither a space nor item sizes set, and both
  // computations must still return and keep the capacity within its limit.
  f_header_ComputeNodeSize(handle);
  f_header_ComputeNodeCapacity(handle);
  EXPECT_LE(AsHeader(handle)->mInnerItemCapacity, cTreeHeader::MAX_ITEM_CAPACITY);
}

namespace {

// A tree of the usual two 32-bit dimensions, in a test directory of its own.
class TreeBoundary : public TempDirTest {
 protected:
  void SetUp() override {
    // The base class goes first so that the test's directory is there before a tree file is made.
    // If an assertion fails here, the test body is skipped but TearDown still runs.
    TempDirTest::SetUp();
    mHeader = NewHostHeader({32, 32}, 0);
    ASSERT_NE(mHeader, nullptr);
    mTree = f_tree(mHeader);
    ASSERT_NE(mTree, nullptr);
  }
  void TearDown() override {
    // The tree is null when SetUp failed early. Otherwise it is closed before its header is
    // deleted and before the base class cleans up.
    if (mTree != nullptr) {
      EXPECT_EQ(f_tree_Close(mTree), 1);
    }
    f_header_delete(mHeader);
    TempDirTest::TearDown();
  }

  kelvara_header* mHeader = nullptr;
  // A test that closes the tree itself must store a new handle or null here, because TearDown
  // closes whatever this holds.
  kelvara_tree* mTree = nullptr;
};

}  // namespace

TEST_F(TreeBoundary, CacheGeometryWithoutSlotsOrBeyondTheMemoryLimitIsRefused) {
  // A row length of -1 asks for one derived from the number of rows, which is refused for 1 and 2
  // rows and works from 3 on; -2 has no such meaning. The last pair asks for 1048576 x 64 =
  // 67108864 nodes.
  const struct {
    int32_t rows, nodesPerRow;
  } cases[] = {{0, 2},        {-1, 2},       {INT32_MIN, 2}, {INT32_MAX, 2}, {4, 0},         {4, -2},
               {4, INT32_MIN}, {4, INT32_MAX}, {1, -1},      {2, -1},       {INT32_MAX, -1}, {1 << 20, 64}};
  ASSERT_EQ(f_tree_Create(mTree, "good.tree", 4, 2), 1);
  ASSERT_EQ(f_tree_Close(mTree), 1);
  // Closing ends the use of a handle, so the refusals are tried on a new one. The file is read
  // only after the close, when its content is final.
  mTree = f_tree(mHeader);
  const std::vector<uint8_t> good = FileBytes("good.tree");
  for (const auto& c : cases) {
    EXPECT_EQ(f_tree_Create(mTree, "new.tree", c.rows, c.nodesPerRow), 0) << c.rows << " x " << c.nodesPerRow;
    // The geometry must be checked before the file is touched: a refused Create leaves no new
    // file, and a refused Open leaves the existing one unchanged byte for byte.
    EXPECT_FALSE(cPlatformFile::Exists("new.tree")) << c.rows << " x " << c.nodesPerRow;
    EXPECT_EQ(f_tree_Open(mTree, "good.tree", 0, c.rows, c.nodesPerRow), 0) << c.rows << " x " << c.nodesPerRow;
    EXPECT_EQ(f_tree_Open(mTree, "good.tree", 1, c.rows, c.nodesPerRow), 0) << c.rows << " x " << c.nodesPerRow;
  }
  EXPECT_EQ(FileBytes("good.tree"), good);
  // After all refusals the same handle must still open the file.
  EXPECT_EQ(f_tree_Open(mTree, "good.tree", 0, 3, -1), 1) << "the smallest derived row length";
}

TEST_F(TreeBoundary, FileThatCannotBeOpenedGivesZero) {
  EXPECT_EQ(f_tree_Create(mTree, "missing/dir/new.tree", 4, 2), 0);
  EXPECT_EQ(f_tree_Open(mTree, "missing/dir/new.tree", 0, 4, 2), 0);
  const std::string printed = CaptureStdout([&] { EXPECT_EQ(f_tree_Open(mTree, "missing/dir/new.tree", 1, 4, 2), 0); });
  // Searching backwards from position 0 tests only whether the output begins with this text.
  EXPECT_EQ(printed.rfind("error ", 0), 0u) << printed;  // with the platform's code for a missing directory
  EXPECT_EQ(f_tree_Create(mTree, "", 4, 2), 0);
  EXPECT_EQ(f_tree_Create(mTree, ".", 4, 2), 0) << "a directory";
  EXPECT_EQ(f_tree_Create(mTree, "here.tree", 4, 2), 1) << "the tree stays usable";
  // The inner expectation checks the result and the outer one the printed message, both from a
  // single call.
  EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(f_tree_GetCacheStatistics_Print(mTree, "missing/dir/report"), 0); }),
            "Error opening file missing/dir/report for writing!\n");
}

// Sizes a host may pass by mistake: the tree refuses them instead of sizing objects or a cache from them.
TEST(HeaderBoundary, TreeOfSizesThatMakeNoSenseIsRefused) {
  // Marks a size to be left as NewHostHeader set it. It differs from every size under test, so -1
  // can be passed to the header as a real value.
  const int32_t kFit = -999;  // the item size the space needs; the node size derived from the inner capacity
  const struct {
    const char* name;
    int32_t innerItemSize, leafItemSize, nodeSize;
  } cases[] = {
      {"inner item size of zero", 0, kFit, kFit},
      {"inner item size unset", -1, kFit, kFit},
      {"leaf item size unset", kFit, -1, kFit},
      {"leaf item size too small for the space", kFit, 11, kFit},
      {"node size below one item", kFit, kFit, 8},
      {"node size of zero", kFit, kFit, 0},
      {"node size beyond the limit", kFit, kFit, KELVARA_MAX_NODE_SIZE + 1},
      {"node size of a whole word", kFit, kFit, -1},
  };
  for (const auto& c : cases) {
    kelvara_header* header = NewHostHeader({32, 32}, 0);
    if (c.innerItemSize != kFit) f_header_SetNodeItemSize(header, c.innerItemSize);
    if (c.leafItemSize != kFit) f_header_SetLeafNodeItemSize(header, c.leafItemSize);
    // A given node size determines the capacities; otherwise the node size is computed from the
    // capacity and the item sizes. The setters accept every value, and the refusal comes from
    // f_tree.
    if (c.nodeSize != kFit) {
      f_header_SetNodeSize(header, c.nodeSize);
      f_header_ComputeNodeCapacity(header);
    } else {
      f_header_ComputeNodeSize(header);
    }
    kelvara_tree* tree = f_tree(header);
    EXPECT_EQ(tree, nullptr) << c.name;
    if (tree != nullptr) f_tree_Close(tree);
    f_header_delete(header);
  }
}

TEST_F(TreeBoundary, LeafItemBoundToNoSpaceIsRefusedByInsertAndQueries) {
  // The tree needs an open file, so that the zeros below come from the unbound item and not from a
  // missing tree file.
  ASSERT_EQ(f_tree_Create(mTree, "tree", 4, 2), 1);
  kelvara_leafitem* unbound = f_leafitem1();
  kelvara_leafitem* bound = f_leafitem(mHeader);
  EXPECT_EQ(f_tree_Insert(mTree, unbound, 1), 0);
  int32_t* values = nullptr;
  EXPECT_EQ(f_tree_Find(mTree, unbound, &values), 0);
  f_tuples_Delete(values);
  // The pointer is reset before each query. If a refused query left it untouched, the next release
  // would otherwise free the same array twice; releasing null does nothing.
  values = nullptr;
  EXPECT_EQ(f_tree_RangeQuery(mTree, unbound, bound, &values), 0);
  f_tuples_Delete(values);
  values = nullptr;
  // The unbound item is tried as the lower and then as the upper corner, since both must be
  // checked before the search starts.
  EXPECT_EQ(f_tree_RangeQuery(mTree, bound, unbound, &values), 0);
  f_tuples_Delete(values);
  EXPECT_EQ(f_tree_Insert(mTree, bound, 1), 1) << "the tree stays usable";
  f_leafitem_delete(unbound);
  f_leafitem_delete(bound);
}
