/*
 * Collects what is wrong with a tree as lines of text in one list that cCheckVisitor holds by
 * reference. FindProblems compares the header's last index with its node count, hands the visitor
 * to cNodeWalk, which calls it back with the nodes it reads, and then compares the tallies filled
 * on the way with the header's counts, so CompareCounts has to come after the walk. The visitor
 * adds to the list through Report, which limits its length.
 */
#include "tree/cTreeChecker.h"

#include <cstdarg>

#include "common/cFormat.h"
#include "common/cHyperRectangle.h"
#include "tree/cNodeWalk.h"
#include "tree/cRTree.h"

namespace {

// What the nodes reached hold, to compare with the header's counts.
struct cTally {
  uint32_t mInnerNodes = 0;
  uint32_t mLeafNodes = 0;
  uint64_t mInnerItems = 0;
  uint64_t mLeafItems = 0;
};

// The checks of every node the walk reaches, and of the header's counts against what the nodes hold.
class cCheckVisitor : public cNodeWalk::cVisitor {
 public:
  // Both corners get their size once, and GetMbr then refills them for node after node. The header
  // and the list are kept as references and must outlive the visitor.
  cCheckVisitor(const cRTreeHeader& header, std::vector<std::string>& problems) : mHeader(header), mProblems(problems) {
    mLow.Resize(header.GetSpaceDescriptor());
    mHigh.Resize(header.GetSpaceDescriptor());
  }

  void CheckLastIndex() {
    // Widened before 1 is added, so that the largest 32-bit index does not overflow. Nodes 0, 1
    // and 2 give a last index of 2 and a count of 3.
    const int64_t lastIndex = mHeader.mLastNodeIndex;
    if (lastIndex + 1 != static_cast<int64_t>(mHeader.GetNodeCount())) {
      Report("mLastNodeIndex + 1 is %lld, the node count %u", static_cast<long long>(lastIndex + 1),
             mHeader.GetNodeCount());
    }
  }

  bool Problem(const std::string& text) override {
    // The text goes in as an argument, so a percent sign in it is not taken for a conversion.
    Report("%s", text.c_str());
    return true;
  }

  void VisitLeaf(const cRTreeLeafNode& leaf, uint32_t index, uint32_t, const cNodeWalk::cOrigin& origin) override {
    if (!Tally(mTally.mLeafNodes, mTally.mLeafItems, leaf.mItemCount, mHeader.mLeafItemCapacity, index, "leaf",
               origin)) {
      // An empty leaf has no box, and mLow and mHigh do not describe it.
      return;
    }
    leaf.GetMbr(mLow, mHigh);
    CheckBox(origin, index);
  }

  bool VisitInner(const tInnerNode& node, uint32_t index, uint32_t, const cNodeWalk::cOrigin& origin) override {
    if (!Tally(mTally.mInnerNodes, mTally.mInnerItems, node.mItemCount, mHeader.mInnerItemCapacity, index, "inner node",
               origin)) {
      return true;
    }
    for (uint32_t j = 0; j < node.mItemCount; j++) {
      if (!node.mItems[j]->IsOrdered()) Report("node %u entry %u has a reversed corner", index, j);
    }
    // Reached with at least one entry; with none, mItemCount - 1 would wrap to 4294967295.
    node.GetMbr(0, node.mItemCount - 1, mLow, mHigh);
    CheckBox(origin, index);
    return true;
  }

  // A reversed entry holds no box to check its subtree against.
  bool Follow(const tInnerNode& node, uint32_t entry, uint32_t) override { return node.mItems[entry]->IsOrdered(); }

  // A subtree that Follow skips is missing from the tallies, so one reversed entry can also show
  // up here as counts that differ.
  void CompareCounts() {
    CompareCount("mInnerNodeCount", mHeader.mInnerNodeCount, mTally.mInnerNodes);
    CompareCount("mLeafNodeCount", mHeader.mLeafNodeCount, mTally.mLeafNodes);
    CompareCount("mInnerItemCount", mHeader.mInnerItemCount, mTally.mInnerItems);
    CompareCount("mLeafItemCount", mHeader.mLeafItemCount, mTally.mLeafItems);
  }

 private:
  // What both kinds count and check: the tally, the capacity, and that only a root or a lone leaf is empty.
  // False for an empty node.
  bool Tally(uint32_t& nodes, uint64_t& items, uint32_t count, uint32_t capacity, uint32_t index, const char* kind,
             const cNodeWalk::cOrigin& origin) {
    nodes++;
    items += count;
    // An overfull node is reported but still answers true, so its box is checked as well.
    if (count > capacity) Report("node %u holds %u items, more than its capacity %u", index, count, capacity);
    if (count != 0) return true;
    if (origin.mParent >= 0) Report("%s %u is empty", kind, index);
    return false;
  }

  // The node's box (mLow, mHigh) must lie inside the entry that leads to it.
  void CheckBox(const cNodeWalk::cOrigin& origin, uint32_t index) {
    if (origin.mBox == nullptr) return;
    const cRTreeItem& box = *origin.mBox;
    if (!cHyperRectangle::IsContained(box.GetTuple(), box.GetSecondTuple(), mLow, mHigh)) {
      Report("%s does not hold everything in node %u", cNodeWalk::Describe(origin).c_str(), index);
    }
  }

  void CompareCount(const char* field, uint64_t stored, uint64_t reached) {
    if (stored != reached) {
      Report("the header's %s is %llu, the nodes reached hold %llu", field, static_cast<unsigned long long>(stored),
             static_cast<unsigned long long>(reached));
    }
  }

  void Report(const char* format, ...) {
    // The first 100 calls store their text, the 101st stores the closing line, and later ones
    // return here before any formatting.
    if (mProblems.size() > cTreeChecker::MAX_PROBLEMS) return;
    if (mProblems.size() == cTreeChecker::MAX_PROBLEMS) {
      mProblems.push_back("further problems are not listed");
      return;
    }
    va_list arguments;
    va_start(arguments, format);
    mProblems.push_back(FormatTextList(format, arguments));
    va_end(arguments);
  }

  const cRTreeHeader& mHeader;
  std::vector<std::string>& mProblems;
  cTuple mLow;  // box of the node just read
  cTuple mHigh;
  cTally mTally;
};

}  // namespace

std::vector<std::string> cTreeChecker::FindProblems() {
  std::vector<std::string> problems;
  if (!mTree.HasFile()) {
    problems.push_back("the tree has no file");
    return problems;
  }
  cCheckVisitor visitor(*mTree.mTreeHeader, problems);
  visitor.CheckLastIndex();
  cNodeWalk(mTree.mCache, *mTree.mTreeHeader).Run(visitor);
  visitor.CompareCounts();
  return problems;
}

bool cTreeChecker::Check(std::string& firstProblem) {
  // Runs the whole walk even though one text is handed on; `firstProblem` keeps its old content
  // for a sound tree.
  const std::vector<std::string> problems = FindProblems();
  if (problems.empty()) return true;
  firstProblem = problems.front();
  return false;
}
