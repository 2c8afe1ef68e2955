// cRTree::RangeQuery and cRTree::Visit: a depth-first walk over the cached node records that descends into
// every entry meeting the box. A record is copied to its level only when a later entry meets the box too, so
// the walk comes back to it. The box takes its record-scan form once per query. The walk goes past what it
// cannot read, and says what that was.
// Each query is one measuring period of the query and cache statistics.
#include <algorithm>
#include <string>
#include <type_traits>

#include "record/cCornerChoice.h"
#include "tree/cRTree.h"
#include "validate/cTreeLink.h"
#include "storage/cTreePool.h"
#include "common/cHyperRectangle.h"

namespace {

const uint32_t RESULT_COUNTER = cQueryStatistics::RESULT_COUNTER;
const uint32_t QUERY_TIMER = cQueryStatistics::QUERY_TIMER;
const int32_t NONE_LEFT = -1;

// The results a query handed to its sink, for the result counter: the buffer knows; else the scans counted.
uint32_t ResultCount(const cQueryResult& result, const cCounter&) { return result.GetCount(); }
uint32_t ResultCount(const cRecordSink&, const cCounter& counted) { return counted.GetValue(); }

// The walk of one query over the tree's cache and pool, with the box in a form of cRecordCorners.h.
template <class Corners, class TSink>
class cRangeWalk {
 public:
  cRangeWalk(cTreeCache& cache, cTreePool& pool, const cRTreeHeader& header, const Corners& box, TSink& sink,
             std::string& damage)
      : mCache(cache),
        mPool(pool),
        mHeader(header),
        mBox(box),
        mSink(sink),
        mDamage(damage),
        mNext(pool.GetBuffer(cTreePool::PATH_BUFFER)) {}

  void Run() {
    // Only inner levels keep a record, and a sound walk goes no deeper than the height.
    const uint32_t levels = std::min<uint32_t>(static_cast<uint32_t>(mHeader.mHeight), cTreePool::OBJECT_NUMBER);
    for (uint32_t level = 0; level < levels; level++) mPool.GetLevelRecord(level)->mIndex = -1;
    int32_t level = 0;
    const cNodeRecord* node = Load(static_cast<uint32_t>(mHeader.mRootIndex), 0);
    uint32_t j = FirstMeeting(node, 0);
    for (;;) {
      if (node != nullptr && j < node->GetItemCount()) {
        // The child's read may evict this node's slot, so a node the walk comes back to is copied first.
        const uint32_t next = FirstMeeting(node, j + 1);
        if (next < node->GetItemCount()) {
          cNodeRecord& saved = *mPool.GetLevelRecord(static_cast<uint32_t>(level));
          if (saved.mIndex != node->mIndex) saved.CopyForScans(*node);
          mNext[level] = static_cast<int32_t>(next);
        } else {
          mNext[level] = NONE_LEFT;
        }
        level++;
        node = Load(node->GetLink(j), static_cast<uint32_t>(level));
        if (mStopped) return;
        j = FirstMeeting(node, 0);
        continue;
      }
      // Back up to the nearest level with entries left.
      do {
        level--;
      } while (level >= 0 && mNext[level] == NONE_LEFT);
      if (level < 0) return;
      node = mPool.GetLevelRecord(static_cast<uint32_t>(level));
      j = static_cast<uint32_t>(mNext[level]);
    }
  }

 private:
  // Peeks at the node a link leads to: an inner node is returned for the walk, a leaf is scanned at once.
  // Null after a leaf, and for a node that is damaged or that the link cannot lead to; a link that no walk
  // may follow damages the tree, as it does for an insertion, since the counts no longer match the nodes.
  // A sound tree reaches each node once, so a walk that loads more nodes than the tree has follows damaged
  // links that lead many times into one subtree: it stops there, before its work and results multiply.
  const cNodeRecord* Load(uint32_t link, uint32_t level) {
    const uint32_t index = link & ~LEAF_FLAG;
    if (!cTreeLink::IsConsistent(mHeader, link, level)) {
      mCache.MarkDamaged(index, "a link to it does not fit the node count or its level");
      return Met(index, mCache.GetLastDamage());
    }
    if (++mLoads > mHeader.GetNodeCount()) {
      mCache.MarkDamaged(cTreeCache::NO_NODE, "links lead to more nodes than the tree has");
      return Met(index, mCache.GetLastDamage());
    }
    if ((link & LEAF_FLAG) != 0) {
      const cNodeRecord* leaf = mCache.PeekLeafNode(link);
      if (leaf == nullptr) return Met(index, mCache.GetLastDamage());
      if (!leaf->ScanLeaf(mBox, mSink)) mStopped = true;
      return nullptr;
    }
    const cNodeRecord* node = mCache.PeekNode(link);
    return node != nullptr ? node : Met(index, mCache.GetLastDamage());
  }

  // Notes the first thing met that a sound tree does not hold; the walk goes on past it.
  const cNodeRecord* Met(uint32_t index, const std::string& what) {
    if (mDamage.empty()) mDamage = "node " + std::to_string(index) + ": " + what;
    return nullptr;
  }

  // The first entry from `start` on whose box meets the query box; the item count when none does, and 0
  // without a node.
  uint32_t FirstMeeting(const cNodeRecord* node, uint32_t start) const {
    if (node == nullptr) return 0;
    return node->FirstEntryMeeting(start, mBox);
  }

  cTreeCache& mCache;
  cTreePool& mPool;
  const cRTreeHeader& mHeader;
  const Corners& mBox;
  TSink& mSink;
  std::string& mDamage;  // the first damage met; empty while none was
  int32_t* mNext;  // per level: the saved node's next entry that meets the box, or NONE_LEFT
  uint32_t mLoads = 0;  // nodes read so far
  bool mStopped = false;  // the sink declined more
};

}  // namespace

bool cRTree::IsQueryBox(const cSpaceDescriptor& space, const cTuple& ql, const cTuple& qh) {
  const cSpaceDescriptor* low = ql.GetSpaceDescriptor();
  const cSpaceDescriptor* high = qh.GetSpaceDescriptor();
  return low != nullptr && high != nullptr && low->IsSameSpace(space) && high->IsSameSpace(space) &&
         cHyperRectangle::IsOrdered(ql, qh);
}

int32_t cRTree::RangeQuery(const cTuple& ql, const cTuple& qh) {
  mQueryResult.Clear();
  std::string damage;
  Walk(ql, qh, mQueryResult, damage);
  return 0;
}

bool cRTree::Visit(const cTuple& ql, const cTuple& qh, cRecordSink& sink, std::string& damage) {
  damage.clear();
  Walk(ql, qh, sink, damage);
  return damage.empty();
}

template <class TSink>
void cRTree::Walk(const cTuple& ql, const cTuple& qh, TSink& sink, std::string& damage) {
  if (!HasFile() || !IsQueryBox(*mTreeHeader->GetSpaceDescriptor(), ql, qh)) return;
  const cRTreeHeader& header = *mTreeHeader;
  cQueryStatistics& statistics = *mQueryStatistics;
  cCacheStatistics& cacheStatistics = mCache.GetStatistics();
  statistics.BeginPeriod();
  cacheStatistics.BeginPeriod();
  if (header.mMeasureQueryTime) statistics.GetTimer(QUERY_TIMER).Start();
  PrepareQuery(ql, qh);

  auto walk = [&](const auto& box) {
    cRangeWalk<std::decay_t<decltype(box)>, TSink>(mCache, *mTreePool, header, box, sink, damage).Run();
  };
  if (mCache.IsOpen()) cCornerChoice::With(mCache.GetLayout(), ql, qh, walk);  // else no node can be read

  if (header.mMeasureQueryCount) {
    statistics.GetCounter(RESULT_COUNTER).mValue = ResultCount(sink, statistics.GetCounter(RESULT_COUNTER));
    statistics.AccumulateCounters();
    cacheStatistics.AccumulateCounters();
  }
  if (header.mMeasureQueryTime) {
    statistics.GetTimer(QUERY_TIMER).Stop();
    statistics.AccumulateTimers();
    cacheStatistics.AccumulateTimers();
  }
}
