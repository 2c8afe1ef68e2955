// One depth-first walk of a tree's nodes through a node cache, in entry order, for every utility that
// visits the nodes (the tree checker, the tool's reports and picture). It checks each link before it
// follows it (an index below the node count, the leaf flag exactly at the leaf level) and reaches each
// node at most once, so that a damaged file can neither loop the walk nor send it outside the node space;
// what it meets, nodes and problems alike, goes to a visitor. It never writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "header/cRTreeHeader.h"
#include "node/cRTreeLeafNode.h"
#include "node/cRTreeNode.h"
#include "storage/cTreeCache.h"

class cNodeWalk {
 public:
  // Where the walk found the link to a node: entry `mEntry` of inner node `mParent`, or the header.
  struct cOrigin {
    int32_t mParent;  // -1: the header (the root, and the first leaf of a tree without entries)
    uint32_t mEntry;
    const cRTreeItem* mBox;  // the entry's box; null for the header
  };

  class cVisitor {
   public:
    virtual ~cVisitor() = default;
    // A problem the walk met, as a short text; the walk goes on past it while this answers true.
    virtual bool Problem(const std::string& text) = 0;
    // The inner node `index` at `level` (the root's is 0), read; false leaves its subtrees out.
    virtual bool VisitInner(const tInnerNode& node, uint32_t index, uint32_t level, const cOrigin& origin) = 0;
    virtual void VisitLeaf(const cRTreeLeafNode& leaf, uint32_t index, uint32_t level, const cOrigin& origin) = 0;
    // Whether to follow the link of entry `entry` of `node`, an inner node at `level`.
    virtual bool Follow(const tInnerNode& node, uint32_t entry, uint32_t level) = 0;
  };

  cNodeWalk(cTreeCache& cache, const cRTreeHeader& header);

  // Walks from the root; false when the visitor stopped the walk at a problem.
  bool Run(cVisitor& visitor);
  // "the header" or "node P entry E", as the problems name a link's origin.
  static std::string Describe(const cOrigin& origin);

 private:
  // Checks and reads the node `link` leads to at `level`, hands it to the visitor, then walks below it.
  bool Walk(uint32_t link, uint32_t level, const cOrigin& origin);
  bool WalkInner(uint32_t index, uint32_t level, const cOrigin& origin);
  // The link's problem, or an empty text for a link the walk may follow.
  std::string LinkProblem(uint32_t index, bool isLeaf, uint32_t level, const cOrigin& origin) const;
  tInnerNode& NodeAt(uint32_t level);

  cTreeCache& mCache;
  const cRTreeHeader& mHeader;
  cVisitor* mVisitor = nullptr;
  std::vector<bool> mReached;                       // per node index
  std::vector<std::unique_ptr<tInnerNode>> mNodes;  // one per level, so that a parent stays while its children are read
  cRTreeLeafNode mLeaf;
};
