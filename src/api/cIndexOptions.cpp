/*
 * Turns the cache options into rows: a geometry given outright wins, otherwise the byte budget
 * decides.
 */
#include "api/cIndexOptions.h"

void cIndexOptions::CacheGeometry(uint32_t nodeSize, uint32_t& rows, int32_t& nodesPerRow) const {
  if (mCacheRows != 0) {
    rows = mCacheRows;
    nodesPerRow = mNodesPerRow;
    return;
  }
  nodesPerRow = NODES_PER_ROW;
  const uint64_t nodes = mCacheBytes / nodeSize / 2;  // of each kind
  // 16 MiB of 4096-byte nodes is 2048 of each kind, so 2047 / 4 = 511 rows; the test keeps 0 - 1
  // from wrapping.
  const uint64_t fitting = nodes > 1 ? (nodes - 1) / NODES_PER_ROW : 0;
  rows = static_cast<uint32_t>(fitting < 1 ? 1 : fitting > UINT32_MAX ? UINT32_MAX : fitting);
}
