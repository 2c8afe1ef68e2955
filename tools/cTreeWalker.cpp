#include "cTreeWalker.h"

#include "storage/cTreeCache.h"
#include "stream/cInputStream.h"
#include "tree/cNodeWalk.h"

namespace {

const uint32_t WALK_CACHE_ROWS = 64;
const int32_t WALK_CACHE_ROW_LENGTH = 2;

// Hands the boxes down to `levels` below the root, and the points of the leaves it reaches, to the tool's
// visitor; stops at the first problem.
class cWalk : public cNodeWalk::cVisitor {
 public:
  cWalk(const cRTreeHeader& header, uint32_t levels, cTreeWalker::cVisitor& visitor)
      : mHeader(header), mLevels(levels), mVisitor(visitor) {}

  bool Run(cStream* stream, std::string& error) {
    if (!mCache.Open(WALK_CACHE_ROWS, WALK_CACHE_ROW_LENGTH, &mHeader, stream, true)) {
      error = "cannot read the nodes";
      return false;
    }
    const bool walked = cNodeWalk(mCache, mHeader).Run(*this);
    if (!walked) error = mProblem;
    mCache.Close();
    return walked;
  }

  bool Problem(const std::string& text) override {
    mProblem = text;
    return false;
  }

  bool VisitInner(const tInnerNode&, uint32_t, uint32_t, const cNodeWalk::cOrigin&) override { return true; }

  void VisitLeaf(const cRTreeLeafNode& leaf, uint32_t, uint32_t, const cNodeWalk::cOrigin&) override {
    for (uint32_t i = 0; i < leaf.mItemCount; i++)
      mVisitor.VisitPoint(leaf.mItems[i]->GetTuple(), leaf.mItems[i]->mData);
  }

  // Every box of a node within reach; below it only while the levels reach, and always into leaves.
  bool Follow(const tInnerNode& node, uint32_t entry, uint32_t level) override {
    mVisitor.VisitBox(level + 1, node.mItems[entry]->GetTuple(), node.mItems[entry]->GetSecondTuple());
    const bool childrenAreLeaves = level + 1 == static_cast<uint32_t>(mHeader.mHeight);
    return childrenAreLeaves || level + 1 < mLevels;
  }

 private:
  cRTreeHeader mHeader;  // the walk's own copy: the cache keeps a pointer to it
  uint32_t mLevels;
  cTreeWalker::cVisitor& mVisitor;
  cTreeCache mCache;
  std::string mProblem;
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
