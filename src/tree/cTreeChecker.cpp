#include "tree/cTreeChecker.h"

#include <cstdarg>
#include <cstdio>
#include <set>

#include "tree/cRTree.h"
#include "validate/cTreeLink.h"
#include "common/cHyperRectangle.h"

namespace {

// A link still to follow, with the entry that holds it.
struct cVisit {
  uint32_t mLink;
  uint32_t mLevel;
  int32_t mParent;  // -1 for the root, and for the first leaf of a tree without entries
  uint32_t mEntry;
  cRTreeItem mBox;  // the parent's entry box; unset without a parent
};

// What the nodes reached hold, to compare with the header's counts.
struct cTally {
  uint32_t mInnerNodes = 0;
  uint32_t mLeafNodes = 0;
  uint64_t mInnerItems = 0;
  uint64_t mLeafItems = 0;
};

class cCheckWalk {
 public:
  cCheckWalk(cTreeCache& cache, const cRTreeHeader& header, std::vector<std::string>& problems)
      : mCache(cache), mHeader(header), mProblems(problems) {
    mNode.Init(&header, false);
    mLeaf.Init(&header, true);
    mLow.Resize(header.GetSpaceDescriptor());
    mHigh.Resize(header.GetSpaceDescriptor());
  }

  void Run() {
    const int64_t lastIndex = mHeader.mLastNodeIndex;
    if (lastIndex + 1 != static_cast<int64_t>(mHeader.GetNodeCount())) {
      Report("mLastNodeIndex + 1 is %lld, the node count %u", static_cast<long long>(lastIndex + 1),
             mHeader.GetNodeCount());
    }
    if ((static_cast<uint32_t>(mHeader.mRootIndex) & LEAF_FLAG) != 0) {
      Report("the root index %d is not an inner node's", static_cast<int>(mHeader.mRootIndex));
    } else {
      Push(static_cast<uint32_t>(mHeader.mRootIndex), 0, -1, 0, nullptr);
    }
    while (!mPending.empty()) {
      cVisit visit = mPending.back();
      mPending.pop_back();
      Visit(visit);
    }
    CompareCounts();
  }

 private:
  void Visit(const cVisit& visit) {
    const uint32_t index = visit.mLink & ~LEAF_FLAG;
    const bool isLeaf = (visit.mLink & LEAF_FLAG) != 0;
    if (!IsLinkSound(visit, index, isLeaf)) return;
    if (!mReached.insert(index).second) {
      Report("node %u is reached twice, again from %s", index, Origin(visit).c_str());
      return;
    }
    if (isLeaf) {
      VisitLeaf(visit, index);
    } else {
      VisitInner(visit, index);
    }
  }

  bool IsLinkSound(const cVisit& visit, uint32_t index, bool isLeaf) {
    const uint32_t height = static_cast<uint32_t>(mHeader.mHeight);
    if (index >= mHeader.GetNodeCount()) {
      Report("%s links to node %u, beyond the %u nodes", Origin(visit).c_str(), index, mHeader.GetNodeCount());
    } else if (visit.mLevel > cTreeLink::MAX_LEVEL || visit.mLevel > height) {
      Report("%s links to level %u, below the leaf level %d", Origin(visit).c_str(), visit.mLevel,
             static_cast<int>(mHeader.mHeight));
    } else if (isLeaf != (visit.mLevel == height)) {
      Report("%s links to %s node %u at level %u, where the leaf level is %d", Origin(visit).c_str(),
             isLeaf ? "the leaf" : "the inner", index, visit.mLevel, static_cast<int>(mHeader.mHeight));
    } else {
      return true;
    }
    return false;
  }

  void VisitLeaf(const cVisit& visit, uint32_t index) {
    if (!mCache.ReadLeafNode(index, mLeaf)) {
      Report("leaf %u cannot be read", index);
      return;
    }
    mTally.mLeafNodes++;
    mTally.mLeafItems += mLeaf.mItemCount;
    CheckCount(index, mLeaf.mItemCount, mHeader.mLeafItemCapacity);
    if (mLeaf.mItemCount == 0) {
      if (visit.mParent >= 0) Report("leaf %u is empty", index);
      return;
    }
    mLeaf.GetMbr(mLow, mHigh);
    CheckBox(visit, index);
  }

  void VisitInner(const cVisit& visit, uint32_t index) {
    if (!mCache.ReadNode(index, mNode)) {
      Report("inner node %u cannot be read", index);
      return;
    }
    mTally.mInnerNodes++;
    mTally.mInnerItems += mNode.mItemCount;
    CheckCount(index, mNode.mItemCount, mHeader.mInnerItemCapacity);
    if (mNode.mItemCount == 0) {
      if (visit.mParent >= 0) {
        Report("inner node %u is empty", index);
      } else {
        // A tree without points: the root has no entries and the first leaf is the last node made.
        Push(static_cast<uint32_t>(mHeader.mLastNodeIndex) | LEAF_FLAG, visit.mLevel + 1, -1, 0, nullptr);
      }
      return;
    }
    for (uint32_t j = 0; j < mNode.mItemCount; j++) {
      if (!mNode.mItems[j]->IsOrdered()) Report("node %u entry %u has a reversed corner", index, j);
    }
    mNode.GetMbr(0, mNode.mItemCount - 1, mLow, mHigh);
    CheckBox(visit, index);
    // Pushed last entry first, so the walk follows the entry order.
    for (uint32_t j = mNode.mItemCount; j-- > 0;) {
      if (mNode.mItems[j]->IsOrdered())
        Push(mNode.mLinks[j], visit.mLevel + 1, static_cast<int32_t>(index), j, mNode.mItems[j]);
    }
  }

  void Push(uint32_t link, uint32_t level, int32_t parent, uint32_t entry, const cRTreeItem* box) {
    mPending.push_back(cVisit{link, level, parent, entry, box != nullptr ? *box : cRTreeItem()});
  }

  void CheckCount(uint32_t index, uint32_t count, uint32_t capacity) {
    if (count > capacity) Report("node %u holds %u items, more than its capacity %u", index, count, capacity);
  }

  // The node's box (mLow, mHigh) must lie inside the entry that leads to it.
  void CheckBox(const cVisit& visit, uint32_t index) {
    if (visit.mParent < 0) return;
    const cRTreeItem& box = visit.mBox;
    if (!cHyperRectangle::IsContained(box.GetTuple(), box.GetSecondTuple(), mLow, mHigh)) {
      Report("%s does not hold everything in node %u", Origin(visit).c_str(), index);
    }
  }

  void CompareCounts() {
    CompareCount("mInnerNodeCount", mHeader.mInnerNodeCount, mTally.mInnerNodes);
    CompareCount("mLeafNodeCount", mHeader.mLeafNodeCount, mTally.mLeafNodes);
    CompareCount("mInnerItemCount", mHeader.mInnerItemCount, mTally.mInnerItems);
    CompareCount("mLeafItemCount", mHeader.mLeafItemCount, mTally.mLeafItems);
  }

  void CompareCount(const char* field, uint64_t stored, uint64_t reached) {
    if (stored != reached) {
      Report("the header's %s is %llu, the nodes reached hold %llu", field, static_cast<unsigned long long>(stored),
             static_cast<unsigned long long>(reached));
    }
  }

  std::string Origin(const cVisit& visit) const {
    if (visit.mParent < 0) return "the header";
    return Format("node %d entry %u", static_cast<int>(visit.mParent), visit.mEntry);
  }

  static std::string FormatList(const char* format, va_list arguments) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, arguments);
    return text;
  }

  static std::string Format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = FormatList(format, arguments);
    va_end(arguments);
    return text;
  }

  void Report(const char* format, ...) {
    if (mProblems.size() > cTreeChecker::MAX_PROBLEMS) return;
    if (mProblems.size() == cTreeChecker::MAX_PROBLEMS) {
      mProblems.push_back("further problems are not listed");
      return;
    }
    va_list arguments;
    va_start(arguments, format);
    mProblems.push_back(FormatList(format, arguments));
    va_end(arguments);
  }

  cTreeCache& mCache;
  const cRTreeHeader& mHeader;
  std::vector<std::string>& mProblems;
  tInnerNode mNode;
  cRTreeLeafNode mLeaf;
  cTuple mLow;  // box of the node just read
  cTuple mHigh;
  std::vector<cVisit> mPending;
  std::set<uint32_t> mReached;
  cTally mTally;
};

}  // namespace

std::vector<std::string> cTreeChecker::FindProblems() {
  std::vector<std::string> problems;
  if (!mTree.HasFile()) {
    problems.push_back("the tree has no file");
    return problems;
  }
  cCheckWalk(mTree.mCache, *mTree.mTreeHeader, problems).Run();
  return problems;
}

bool cTreeChecker::Check(std::string& firstProblem) {
  const std::vector<std::string> problems = FindProblems();
  if (problems.empty()) return true;
  firstProblem = problems.front();
  return false;
}
