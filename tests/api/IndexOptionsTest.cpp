// The node cache an index gets from its options: rows derived from the byte budget, or the rows given.
#include <gtest/gtest.h>

#include "api/cIndexOptions.h"

namespace {

struct BudgetCase {
  uint64_t bytes;
  uint32_t nodeSize;
  uint32_t rows;  // of 4 nodes of each kind, besides each kind's root slot
};

const BudgetCase kBudgets[] = {
    {16ull << 20, 8192, 255},  // 1024 nodes of each kind: 255 rows of 4 and the root slot fit
    {1ull << 20, 128, 1023},
    {10 * 128, 128, 1},        // 5 of each kind: one row and the root slot
    {1, 128, 1},               // too small a budget still gets one row
    {2ull << 40, 4, UINT32_MAX},
};

TEST(IndexOptions, TheCacheRowsFollowTheByteBudgetAndTheNodeSize) {
  for (const BudgetCase& c : kBudgets) {
    cIndexOptions options;
    options.mCacheBytes = c.bytes;
    uint32_t rows = 0;
    int32_t nodesPerRow = 0;
    options.CacheGeometry(c.nodeSize, rows, nodesPerRow);
    EXPECT_EQ(rows, c.rows) << c.bytes << " bytes of " << c.nodeSize << "-byte nodes";
    EXPECT_EQ(nodesPerRow, 4) << c.bytes;
  }
}

TEST(IndexOptions, GivenRowsReplaceTheBudget) {
  cIndexOptions options;
  options.mCacheBytes = 1;
  options.mCacheRows = 64;
  options.mNodesPerRow = -1;
  uint32_t rows = 0;
  int32_t nodesPerRow = 0;
  options.CacheGeometry(128, rows, nodesPerRow);
  EXPECT_EQ(rows, 64u);
  EXPECT_EQ(nodesPerRow, -1);
}

}  // namespace
