// cRTree::RangeQuery and cRTree::Visit: a depth-first walk over the cached node records that descends into
// every entry meeting the box, in entry order. The links of a node's entries that meet the box are found
// at once, while its slot is at hand, and wait in the pool's room of its level, so the walk never reads a
// node twice. The box takes its record-scan form once per query, and a node's sketch (cNodeSketch) picks
// the entries and items to test. The walk goes past what it cannot read, and says what that was.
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
// The words of a level's room: the links waiting there, the next to follow, then the links.
const uint32_t COUNT = 0;
const uint32_t NEXT = 1;
const uint32_t FIRST_LINK = 2;

// The results a query handed to its sink, for the result counter: the buffer knows; else the scans counted.
uint32_t ResultCount(const cQueryResult& result, const cCounter&) { return result.GetCount(); }
uint32_t ResultCount(const cRecordSink&, const cCounter& counted) { return counted.GetValue(); }

// The walk of one query over the tree's cache and pool, with the box in a form of cRecordCorners.h.
template <class Corners, class TSink>
class cRangeWalk {
 public:
  cRangeWalk(cTreeCache& cache, cTreePool& pool, const cRTreeHeader& header, const Corners& box, TSink& sink,
             std::string& damage)
      : mCache(cache), mPool(pool), mHeader(header), mBox(box), mSink(sink), mDamage(damage) {}

  void Run() {
    int32_t depth = Enter(static_cast<uint32_t>(mHeader.mRootIndex), 0) ? 0 : -1;  // deepest level with a room
    while (depth >= 0 && !mStopped) {
      uint32_t* room = mPool.GetLevelRoom(static_cast<uint32_t>(depth));
      if (room[NEXT] == room[COUNT]) {
        depth--;
        continue;
      }
      const uint32_t link = room[FIRST_LINK + room[NEXT]++];
      if (Enter(link, static_cast<uint32_t>(depth + 1))) depth++;
    }
  }

 private:
  // Reads the node `link` leads to at `level`: a leaf is scanned, and an inner node's links that meet the
  // box fill the room of its level, which is then true.
  bool Enter(uint32_t link, uint32_t level) {
    const cNodeRecord* node = Load(link, level);
    if (node == nullptr || mStopped) return false;
    uint32_t* room = mPool.GetLevelRoom(level);
    uint32_t count = 0;
    node->ForEachEntryMeeting(mBox, mCache.Sketch(*node), [&](uint32_t j) { room[FIRST_LINK + count++] = node->GetLink(j); });
    room[COUNT] = count;
    room[NEXT] = 0;
    return true;
  }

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
      if (!leaf->ScanLeaf(mBox, mSink, mCache.Sketch(*leaf))) mStopped = true;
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

  cTreeCache& mCache;
  cTreePool& mPool;
  const cRTreeHeader& mHeader;
  const Corners& mBox;
  TSink& mSink;
  std::string& mDamage;  // the first damage met; empty while none was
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
  if (header.TimesQueries()) statistics.GetTimer(QUERY_TIMER).Start();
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
  if (header.TimesQueries()) {
    statistics.GetTimer(QUERY_TIMER).Stop();
    statistics.AccumulateTimers();
    cacheStatistics.AccumulateTimers();
  }
}
