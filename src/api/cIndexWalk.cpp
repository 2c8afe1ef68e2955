// The node walk of an index and the cache counts of its queries.
#include "api/cIndex.h"
#include "api/cNodeVisit.h"
#include "api/cVisitFrame.h"

cStatus cIndex::Walk(uint32_t levels, bool withPoints, kv_node_visitor visitor, void* context) {
  return Shared("walk", [&](cRTree& tree) {
    const cVisitFrame frame(*this);
    cNodeVisit visit(mHeader, mCodec, levels, withPoints, visitor, context);
    tree.WalkNodes(visit);
    if (visit.GetProblemCount() == 0) return cStatus();
    const uint64_t more = visit.GetProblemCount() - 1;
    return FileFailure("walk", visit.GetFirstProblem() + (more == 0 ? "" : " (and " + std::to_string(more) +
                                                                               " more problems)") +
                                   "; the walk passed it by and is incomplete");
  });
}

uint64_t cIndex::GetCacheCount(int32_t counter) {
  const int REAL = 0, ASKED = 1;  // the counter pairs' order
  if (cVisitFrame::IsVisiting(*this)) return 0;  // its own query's tree would never come back
  // A read-write index's calls use its tree unlent, under the lock. A read-only index's queries hold
  // their trees without it, and their visitors may take it: waiting for their trees under it could wait
  // for ever.
  std::unique_lock<std::recursive_mutex> hold(mLock, std::defer_lock);
  if (!mReadOnly) hold.lock();
  double sum = 0;
  mTrees.ForEachTree([&](cRTree& tree) {
    const cCacheStatistics& counts = tree.GetCacheStatistics();
    switch (counter) {
      case KV_CACHE_QUERIES: sum += counts.mNodeReads[ASKED].mRuns; break;
      case KV_CACHE_INNER_READS: sum += counts.mNodeReads[ASKED].mSum; break;
      case KV_CACHE_INNER_FILE_READS: sum += counts.mNodeReads[REAL].mSum; break;
      case KV_CACHE_LEAF_READS: sum += counts.mLeafNodeReads[ASKED].mSum; break;
      case KV_CACHE_LEAF_FILE_READS: sum += counts.mLeafNodeReads[REAL].mSum; break;
    }
  });
  return static_cast<uint64_t>(sum);
}
