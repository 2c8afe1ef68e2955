/*
 * Follows a tree handle through its life as a host sees it: made from a sized header, attached to
 * a file by Create or Open, flushed, reported on and closed. Close also destroys the tree object,
 * so a handle is finished after it, whatever it returns. Results are 1 for success and 0 for
 * failure, and null handles or names are refused rather than followed. Where the exported
 * functions show too little, the tests read the file's bytes or cast the handle to cRTree.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "HostSupport.h"
#include "TestSupport.h"
#include "TreeTestSupport.h"
#include "tree/cRTree.h"
#include "header/cRTreeHeader.h"
#include "kelvara.h"
#include "platform/cFaultInjector.h"

namespace {

// A host's header of two 32-bit dimensions, sized through the exported functions.
class TreeExportTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    mHeader = NewHostHeader({32, 32}, 0);
  }
  void TearDown() override {
    // The injector is shared static state, not part of a tree. Disarming it first keeps an armed
    // write failure from reaching the next test, even when this one stopped early.
    cFaultInjector::Disarm();
    f_header_delete(mHeader);
    TempDirTest::TearDown();
  }
  cRTreeHeader& Internal() { return *reinterpret_cast<cRTreeHeader*>(mHeader); }

  kelvara_header* mHeader = nullptr;
};

TEST_F(TreeExportTest, TreeIsCreatedFlushedClosedAndOpenedAgain) {
  kelvara_tree* tree = f_tree(mHeader);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(f_tree_Create(tree, "tree", 20, -1), 1);
  EXPECT_EQ(f_tree_Flush(tree), 1);
  int32_t last = 0;
  const std::string report = CaptureStdout([&] { last = f_tree_PrintInfo(tree); });
  EXPECT_EQ(last, 80);
  // A tree just created already has two nodes, the root and its first leaf.
  EXPECT_NE(report.find("Node count:            2\t"), std::string::npos) << report;
  EXPECT_EQ(f_tree_Close(tree), 1);
  f_tree_Delete(tree);  // after Close: harmless

  const std::vector<uint8_t> file = FileBytes("tree");
  kelvara_tree* reader = f_tree(mHeader);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(f_tree_Open(reader, "tree", 2, 20, -1), 1) << "any non-zero flag opens read-only";
  // Flushing a read-only tree succeeds without writing. The file compared after Close must match,
  // byte for byte, the one the first tree left.
  EXPECT_EQ(f_tree_Flush(reader), 1);
  EXPECT_EQ(f_tree_Close(reader), 1);
  EXPECT_EQ(FileBytes("tree"), file);
}

TEST_F(TreeExportTest, UnusableHeaderGivesNoTree) {
  EXPECT_EQ(f_tree(nullptr), nullptr);
  // A node size of 1 << 20, 1048576 bytes, is refused when the tree is made, before a file is
  // involved.
  f_header_SetNodeSize(mHeader, 1 << 20);
  EXPECT_EQ(f_tree(mHeader), nullptr);
}

TEST_F(TreeExportTest, NullHandlesAndNamesAreRefused) {
  EXPECT_EQ(f_tree_Create(nullptr, "tree", 20, -1), 0);
  EXPECT_EQ(f_tree_Open(nullptr, "tree", 0, 20, -1), 0);
  EXPECT_EQ(f_tree_Flush(nullptr), 0);
  EXPECT_EQ(f_tree_Close(nullptr), 0);
  EXPECT_EQ(f_tree_PrintInfo(nullptr), 0);
  f_tree_GetCacheStatistics_Reset(nullptr);
  EXPECT_EQ(f_tree_GetCacheStatistics_Print(nullptr, "report"), 0);
  EXPECT_EQ(f_tree_GetQueryStatistics_GetCounter_Reset(nullptr), 0);
  EXPECT_EQ(f_tree_GetQueryStatistics_GetCounter_GetValue(nullptr), 0u);
  f_tree_Delete(nullptr);

  kelvara_tree* tree = f_tree(mHeader);
  EXPECT_EQ(f_tree_Create(tree, nullptr, 20, -1), 0);
  EXPECT_EQ(f_tree_Open(tree, nullptr, 0, 20, -1), 0);
  EXPECT_EQ(f_tree_Create(tree, "tree", -20, -1), 0) << "negative rows";
  // The refused calls leave the tree unattached but intact, and closing it still succeeds and
  // releases it.
  EXPECT_EQ(f_tree_Close(tree), 1);
}

TEST_F(TreeExportTest, OpeningAMissingFileReadOnlyPrintsTheError) {
  kelvara_tree* tree = f_tree(mHeader);
  // Only the read-only open is captured, since that is where the error line is expected. Opening
  // for writing fails too: it does not create the missing file, that is left to Create.
  const std::string printed = CaptureStdout([&] { EXPECT_EQ(f_tree_Open(tree, "missing", 1, 20, -1), 0); });
  EXPECT_EQ(printed, "error 2\n");
  EXPECT_EQ(f_tree_Open(tree, "missing", 0, 20, -1), 0);
  EXPECT_EQ(f_tree_Close(tree), 1);
}

TEST_F(TreeExportTest, CloseOfADamagedTreeReportsFailureAndStillDestroysIt) {
  kelvara_tree* tree = f_tree(mHeader);
  ASSERT_EQ(f_tree_Create(tree, "tree", 20, -1), 1);
  // Armed after Create has succeeded, so the first write to fail belongs to the flush.
  cFaultInjector::Arm(cFaultInjector::FAIL_WRITE, 0, 0);
  EXPECT_EQ(f_tree_Flush(tree), 0);
  // A result of 0 still ends the handle's life. Calling Close again to retry would use a destroyed
  // object.
  EXPECT_EQ(f_tree_Close(tree), 0);  // the sanitizer build sees a leak if the object survived
}

TEST_F(TreeExportTest, CacheStatisticsAreResetAndPrinted) {
  kelvara_tree* tree = f_tree(mHeader);
  ASSERT_EQ(f_tree_Create(tree, "tree", 20, -1), 1);
  // Without the reset the two node writes of Create would still be counted, and the report could
  // not show 0.
  f_tree_GetCacheStatistics_Reset(tree);
  EXPECT_EQ(f_tree_GetCacheStatistics_Print(tree, "report"), 1);
  const std::vector<uint8_t> bytes = FileBytes("report");
  const std::string report(bytes.begin(), bytes.end());
  // rfind with start position 0 can match only at the very beginning, so this tests a prefix.
  EXPECT_EQ(report.rfind("****************************** Cache statistics:", 0), 0u) << report;
  EXPECT_NE(report.find("DAC All:    all: 0 \t"), std::string::npos) << report;
  EXPECT_EQ(f_tree_Close(tree), 1);
}

// Create hands the root and the first leaf to the cache: two DAC writes. Making them durable is the
// commit's business, not an access the host asked for, so no real write shows.
TEST_F(TreeExportTest, CacheReportAfterCreateShowsTheTwoNodeWritesAndNoRealAccess) {
  kelvara_tree* tree = f_tree(mHeader);
  ASSERT_EQ(f_tree_Create(tree, "tree", 20, -1), 1);
  EXPECT_EQ(f_tree_GetCacheStatistics_Print(tree, "report"), 1);
  const std::vector<uint8_t> bytes = FileBytes("report");
  const std::string report(bytes.begin(), bytes.end());
  for (const char* line : {"DAC All:    all: 2 \t (nodes: 1 \t + \t leaf nodes: 1)",
                           "           real: 0 \t (nodes: 0 \t + \t leaf nodes: 0)",
                           "DAC Read:   all: 0 \t (nodes: 0 \t + \t leaf nodes: 0)",
                           "DAC Write:  all: 2 \t (nodes: 1 \t + \t leaf nodes: 1)"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << " in\n" << report;
  }
  EXPECT_EQ(report.find("real: 2"), std::string::npos) << report;
  EXPECT_EQ(f_tree_Close(tree), 1);
}

// The counter of choices that had to accept overlap is counter 4, or the last one of fewer.
struct CounterCase {
  uint32_t averaged, plain;
  int32_t order;
};
// The order is the smaller of 4 and the counter total minus one. 4 + 5 gives nine counters, so 4;
// 1 + 2 gives three, so 2; 5 + 0 gives exactly five, where both rules meet at 4; a single counter
// gives 0.
const CounterCase kCounters[] = {{4, 5, 4}, {1, 2, 2}, {5, 0, 4}, {1, 0, 0}};

TEST_F(TreeExportTest, QueryCounterResetAddressesCounterFourOrTheLast) {
  for (const auto& c : kCounters) {
    // The counts must be in the header before f_tree, because the tree's statistics are laid out
    // from them.
    Internal().mAveragedQueryCounterCount = c.averaged;
    Internal().mPlainQueryCounterCount = c.plain;
    kelvara_tree* tree = f_tree(mHeader);
    ASSERT_NE(tree, nullptr);
    cQueryStatistics& statistics = *reinterpret_cast<cRTree*>(tree)->GetQueryStatistics();
    statistics.GetCounter(c.order).Increment();
    statistics.GetCounter(c.order).Increment();
    EXPECT_EQ(f_tree_GetQueryStatistics_GetCounter_GetValue(tree), 2u) << c.averaged << "+" << c.plain;
    // Reset returns the order of the counter it cleared, not the value it held.
    EXPECT_EQ(f_tree_GetQueryStatistics_GetCounter_Reset(tree), c.order) << c.averaged << "+" << c.plain;
    EXPECT_EQ(f_tree_GetQueryStatistics_GetCounter_GetValue(tree), 0u) << c.averaged << "+" << c.plain;
    EXPECT_EQ(f_tree_Close(tree), 1);
  }
}

}  // namespace
