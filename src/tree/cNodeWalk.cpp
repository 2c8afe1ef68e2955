/*
 * Walks the tree recursively, with one gate for each link: Walk splits it into flag and index,
 * LinkProblem judges it, and only then is the node read and handed to the visitor. Run has to come
 * first, since it sets the visitor and clears the reached marks that the other steps use. A false
 * answer from Problem unwinds the whole recursion, while true skips just the subtree at fault.
 */
#include "tree/cNodeWalk.h"

#include "common/cFormat.h"
#include "validate/cTreeLink.h"

cNodeWalk::cNodeWalk(cTreeCache& cache, const cRTreeHeader& header) : mCache(cache), mHeader(header) {
  mLeaf.Init(&header, true);
}

bool cNodeWalk::Run(cVisitor& visitor) {
  mVisitor = &visitor;
  mReached.assign(mHeader.GetNodeCount(), false);
  const uint32_t root = static_cast<uint32_t>(mHeader.mRootIndex);
  if ((root & LEAF_FLAG) != 0) {
    return visitor.Problem(
        FormatText("the root index %d is not an inner node's", static_cast<int>(mHeader.mRootIndex)));
  }
  return Walk(root, 0, cOrigin{-1, 0, nullptr});
}

std::string cNodeWalk::Describe(const cOrigin& origin) {
  if (origin.mParent < 0) return "the header";
  return FormatText("node %d entry %u", static_cast<int>(origin.mParent), origin.mEntry);
}

std::string cNodeWalk::LinkProblem(uint32_t index, bool isLeaf, uint32_t level, const cOrigin& origin) const {
  const uint32_t height = static_cast<uint32_t>(mHeader.mHeight);
  // This test comes before the lookup in mReached, which has one flag per node and no entry for a
  // larger index.
  if (index >= mHeader.GetNodeCount()) {
    return FormatText("%s links to node %u, beyond the %u nodes", Describe(origin).c_str(), index,
                      mHeader.GetNodeCount());
  }
  if (level > cTreeLink::MAX_LEVEL || level > height) {
    return FormatText("%s links to level %u, below the leaf level %d", Describe(origin).c_str(), level,
                      static_cast<int>(mHeader.mHeight));
  }
  // With a height of 2, levels 0 and 1 must be inner nodes and level 2 a leaf.
  if (isLeaf != (level == height)) {
    return FormatText("%s links to %s node %u at level %u, where the leaf level is %d", Describe(origin).c_str(),
                      isLeaf ? "the leaf" : "the inner", index, level, static_cast<int>(mHeader.mHeight));
  }
  if (mReached[index]) return FormatText("node %u is reached twice, again from %s", index, Describe(origin).c_str());
  return std::string();
}

bool cNodeWalk::Walk(uint32_t link, uint32_t level, const cOrigin& origin) {
  const uint32_t index = link & ~LEAF_FLAG;
  const bool isLeaf = (link & LEAF_FLAG) != 0;
  const std::string problem = LinkProblem(index, isLeaf, level, origin);
  if (!problem.empty()) return mVisitor->Problem(problem);
  // Marked before the read and the descent, so that a link back to an ancestor is caught as a
  // second reach.
  mReached[index] = true;
  if (!isLeaf) return WalkInner(index, level, origin);
  if (!mCache.ReadLeafNode(index, mLeaf)) return mVisitor->Problem(FormatText("leaf %u cannot be read", index));
  mVisitor->VisitLeaf(mLeaf, index, level, origin);
  return true;
}

bool cNodeWalk::WalkInner(uint32_t index, uint32_t level, const cOrigin& origin) {
  tInnerNode& node = NodeAt(level);
  if (!mCache.ReadNode(index, node)) return mVisitor->Problem(FormatText("inner node %u cannot be read", index));
  if (!mVisitor->VisitInner(node, index, level, origin)) return true;
  // The leaf is walked at level 1, so its link passes only when the header's height is 1.
  if (node.mItemCount == 0 && origin.mParent < 0) {
    // A tree without points: the root has no entries and the first leaf is the last node made.
    return Walk(static_cast<uint32_t>(mHeader.mLastNodeIndex) | LEAF_FLAG, level + 1, cOrigin{-1, 0, nullptr});
  }
  for (uint32_t j = 0; j < node.mItemCount; j++) {
    if (!mVisitor->Follow(node, j, level)) continue;
    if (!Walk(node.mLinks[j], level + 1, cOrigin{static_cast<int32_t>(index), j, node.mItems[j]})) return false;
  }
  return true;
}

tInnerNode& cNodeWalk::NodeAt(uint32_t level) {
  // Growing the vector moves the pointers, not the nodes, so the references held by WalkInner
  // calls higher up stay valid.
  while (mNodes.size() <= level) {
    mNodes.push_back(std::make_unique<tInnerNode>());
    mNodes.back()->Init(&mHeader, false);
  }
  return *mNodes[level];
}
