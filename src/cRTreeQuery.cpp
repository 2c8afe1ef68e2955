// cRTree::RangeQuery: a depth-first walk through the cache that descends into every entry meeting the
// box. An inner node is read straight into the saved node of its level, where the walk finds it again when
// it comes back. Each query is one measuring period of the query and cache statistics.
#include "cRTree.h"
#include "cTreeLink.h"
#include "cTreePool.h"
#include "common/cHyperRectangle.h"

namespace {

typedef cRTreeNode<cRTreeItem> tNode;

const uint32_t WORK_ARRAY = 0;     // the inner node of every level
const uint32_t CURRENT_ARRAY = 1;  // the leaf just read
const uint32_t RESULT_COUNTER = 0;
const uint32_t QUERY_TIMER = 0;
const int32_t NONE_LEFT = -1;

// The walk of one query over the tree's cache and pool.
class cRangeWalk {
 public:
  cRangeWalk(cTreeCache& cache, cTreePool& pool, const cRTreeHeader& header, const cTuple& ql, const cTuple& qh,
             cQueryResult& result)
      : mCache(cache),
        mPool(pool),
        mHeader(header),
        mLow(ql),
        mHigh(qh),
        mResult(result),
        mNext(pool.GetBuffer(0)),
        mLeaf(*pool.GetLeafNode(CURRENT_ARRAY, 0)) {}

  void Run() {
    for (uint32_t level = 0; level < cTreePool::OBJECT_NUMBER; level++) {
      mPool.GetNode(WORK_ARRAY, level)->mIndex = -1;
      mPool.GetNode(CURRENT_ARRAY, level)->mIndex = -1;
    }
    int32_t level = 0;
    tNode* node = Load(static_cast<uint32_t>(mHeader.mRootIndex), 0);
    uint32_t start = 0;
    for (;;) {
      const uint32_t j = node != nullptr ? FirstMeeting(*node, start) : 0;
      if (node != nullptr && j < node->mItemCount) {
        mNext[level] = j + 1 < node->mItemCount ? static_cast<int32_t>(j + 1) : NONE_LEFT;
        level++;
        node = Load(node->mLinks[j], static_cast<uint32_t>(level));
        start = 0;
        continue;
      }
      // Back up to the nearest level with entries left.
      do {
        level--;
      } while (level >= 0 && mNext[level] == NONE_LEFT);
      if (level < 0) return;
      node = mPool.GetNode(WORK_ARRAY, static_cast<uint32_t>(level));
      start = static_cast<uint32_t>(mNext[level]);
    }
  }

 private:
  // Reads the node a link leads to: an inner node, into the node of its level, is returned for the walk;
  // a leaf is scanned at once. Null after a leaf, and for a node that is damaged or that the link cannot
  // lead to.
  tNode* Load(uint32_t link, uint32_t level) {
    if (!cTreeLink::IsConsistent(mHeader, link, level)) return nullptr;
    if ((link & LEAF_FLAG) != 0) {
      if (mCache.ReadLeafNode(link, mLeaf)) mLeaf.ScanLeaf(mLow, mHigh, mResult);
      return nullptr;
    }
    tNode& node = *mPool.GetNode(WORK_ARRAY, level);
    return mCache.ReadNode(link, node) ? &node : nullptr;
  }

  // The first entry from `start` on whose box meets the query box; the item count when none does.
  uint32_t FirstMeeting(const tNode& node, uint32_t start) const {
    uint32_t j = start;
    while (j < node.mItemCount && !node.mItems[j]->IsIntersected(mLow, mHigh)) j++;
    return j;
  }

  cTreeCache& mCache;
  cTreePool& mPool;
  const cRTreeHeader& mHeader;
  const cTuple& mLow;
  const cTuple& mHigh;
  cQueryResult& mResult;
  int32_t* mNext;  // per level: the next entry of the level's node to examine, or NONE_LEFT
  cRTreeLeafNode& mLeaf;
};

// A box of the tree's space with no corner reversed.
bool IsQueryBox(const cSpaceDescriptor& space, const cTuple& ql, const cTuple& qh) {
  const cSpaceDescriptor* low = ql.GetSpaceDescriptor();
  const cSpaceDescriptor* high = qh.GetSpaceDescriptor();
  return low != nullptr && high != nullptr && low->IsSameSpace(space) && high->IsSameSpace(space) &&
         cHyperRectangle::IsOrdered(ql, qh);
}

}  // namespace

int32_t cRTree::RangeQuery(const cTuple& ql, const cTuple& qh) {
  mQueryResult.Clear();
  if (!HasFile() || !IsQueryBox(*mTreeHeader->GetSpaceDescriptor(), ql, qh)) return 0;
  const cRTreeHeader& header = *mTreeHeader;
  cQueryStatistics& statistics = *mQueryStatistics;
  cCacheStatistics& cacheStatistics = mCache.GetStatistics();
  statistics.BeginPeriod();
  cacheStatistics.BeginPeriod();
  if (header.mMeasureQueryTime) statistics.GetTimer(QUERY_TIMER).Start();
  PrepareQuery(ql, qh);

  cRangeWalk(mCache, *mTreePool, header, ql, qh, mQueryResult).Run();

  if (header.mMeasureQueryCount) {
    statistics.GetCounter(RESULT_COUNTER).mValue = mQueryResult.GetCount();
    statistics.AccumulateCounters();
    cacheStatistics.AccumulateCounters();
  }
  if (header.mMeasureQueryTime) {
    statistics.GetTimer(QUERY_TIMER).Stop();
    statistics.AccumulateTimers();
    cacheStatistics.AccumulateTimers();
  }
  return 0;
}
