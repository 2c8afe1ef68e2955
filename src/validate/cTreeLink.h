// What a child link may hold in a sound tree, checked before a walk follows it: a damaged file must
// neither send a walk outside the node space nor deeper than its path buffers reach.
#pragma once

#include <cstdint>

#include "header/cLimits.h"
#include "node/cObjTreeNode.h"
#include "header/cTreeHeader.h"

class cTreeLink {
 public:
  // Deepest level a node may lie at: a path's nodes fill the insertion's path buffer and the query's
  // saved nodes, 64 of each.
  static const uint32_t MAX_LEVEL = static_cast<uint32_t>(cLimits::MAX_HEIGHT);

  // A link to a node at `level` (the root's is 0): an index below the node count, the leaf flag exactly
  // at level mHeight, and no level beyond it or beyond MAX_LEVEL.
  static bool IsConsistent(const cTreeHeader& header, uint32_t link, uint32_t level) {
    const uint32_t height = static_cast<uint32_t>(header.mHeight);
    const bool isLeaf = (link & LEAF_FLAG) != 0;
    return (link & ~LEAF_FLAG) < header.GetNodeCount() && isLeaf == (level == height) && level <= height &&
           level <= MAX_LEVEL;
  }
};
