#include "cTreeWalker.h"

#include <memory>
#include <vector>

#include "storage/cTreeCache.h"
#include "stream/cInputStream.h"

namespace {

const uint32_t WALK_CACHE_ROWS = 64;
const int32_t WALK_CACHE_ROW_LENGTH = 2;

class cWalk {
 public:
  cWalk(const cRTreeHeader& header, uint32_t levels, cTreeWalker::cVisitor& visitor)
      : mHeader(header), mLevels(levels), mVisitor(visitor), mReached(header.GetNodeCount(), false) {
    mLeaf.Init(&mHeader, true);
  }

  bool Run(cStream* stream, std::string& error) {
    if (!mCache.Open(WALK_CACHE_ROWS, WALK_CACHE_ROW_LENGTH, &mHeader, stream, true)) {
      error = "cannot read the nodes";
      return false;
    }
    const bool walked = Visit(static_cast<uint32_t>(mHeader.mRootIndex), 0, error);
    mCache.Close();
    return walked;
  }

 private:
  // Marks a node reached; false when it lies beyond the node count or was reached before.
  bool Reach(uint32_t index, std::string& error) {
    error.clear();
    if (index >= mReached.size()) error = "a link leads to node " + std::to_string(index) + ", beyond the node count";
    else if (mReached[index]) error = "node " + std::to_string(index) + " is reached twice";
    if (!error.empty()) return false;
    mReached[index] = true;
    return true;
  }

  // The inner node `index` at `level` (the root: 0), then what lies below it.
  bool Visit(uint32_t index, uint32_t level, std::string& error) {
    if (!Reach(index, error)) return false;
    while (mNodes.size() <= level) {
      mNodes.push_back(std::make_unique<cTreeCache::tNode>());
      mNodes.back()->Init(&mHeader, false);
    }
    cTreeCache::tNode& node = *mNodes[level];
    if (!mCache.ReadNode(index, node)) {
      error = "inner node " + std::to_string(index) + " is damaged";
      return false;
    }
    const bool childrenAreLeaves = level + 1 == static_cast<uint32_t>(mHeader.mHeight);
    for (uint32_t i = 0; i < node.mItemCount; i++) {
      const uint32_t link = node.mLinks[i];
      if (((link & LEAF_FLAG) != 0) != childrenAreLeaves) {
        error = "entry " + std::to_string(i) + " of node " + std::to_string(index) + " links a node of the wrong kind";
        return false;
      }
      mVisitor.VisitBox(level + 1, node.mItems[i]->GetTuple(), node.mItems[i]->GetSecondTuple());
      const uint32_t child = link & ~LEAF_FLAG;
      if (childrenAreLeaves) {
        if (!VisitLeaf(child, error)) return false;
      } else if (level + 1 < mLevels) {
        if (!Visit(child, level + 1, error)) return false;
      }
    }
    return true;
  }

  bool VisitLeaf(uint32_t index, std::string& error) {
    if (!Reach(index, error)) return false;
    if (!mCache.ReadLeafNode(index, mLeaf)) {
      error = "leaf node " + std::to_string(index) + " is damaged";
      return false;
    }
    for (uint32_t i = 0; i < mLeaf.mItemCount; i++) mVisitor.VisitPoint(mLeaf.mItems[i]->GetTuple(), mLeaf.mItems[i]->mData);
    return true;
  }

  cRTreeHeader mHeader;  // the walk's own copy: the cache keeps a pointer to it
  uint32_t mLevels;
  cTreeWalker::cVisitor& mVisitor;
  std::vector<bool> mReached;
  cTreeCache mCache;
  std::vector<std::unique_ptr<cTreeCache::tNode>> mNodes;  // one per level, so that a parent stays while its children are read
  cTreeCache::tLeafNode mLeaf;
};

}  // namespace

bool cTreeWalker::Walk(const std::string& path, const cRTreeHeader& header, uint32_t levels, cVisitor& visitor,
                       std::string& error) {
  cInputStream stream;
  if (!stream.Open(path.c_str(), cPlatformFile::OPEN_EXISTING)) {
    error = path + ": cannot open";
    return false;
  }
  cWalk walk(header, levels, visitor);
  const bool walked = walk.Run(&stream, error);
  if (!walked) error = path + ": " + error;
  stream.Close();
  return walked;
}

cCoordinate ToCoordinate(const cBitString& number) {
  cCoordinate coordinate(number.GetBitLength());
  for (uint32_t word = 0; word < coordinate.GetWordCount(); word++) coordinate.SetWord(word, number.GetWord(word));
  return coordinate;
}
