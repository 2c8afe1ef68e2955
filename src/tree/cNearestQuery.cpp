// The walk keeps two heaps: the queue of nodes and items still to visit, nearest first, and, while k is
// finite, the k best items met so far, worst on top. An entry farther than the k-th best cannot be among
// the results, so it never enters the queue; that bound is what keeps the queue short.
// At equal distances nodes leave the queue before items, so every item tied with a popped one is already
// queued when it pops and the tie rule decides between them.
#include "tree/cNearestQuery.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "record/cRecordDistance.h"
#include "tree/cRTree.h"
#include "validate/cTreeLink.h"

namespace {

const uint32_t ITEM_LEVEL = ~0u;

template <class Key>
struct cEntry {
  Key mDistance;
  uint32_t mRef;    // a node's link, or the offset of an item's record copy
  uint32_t mLevel;  // a node's level (the root's is 0); ITEM_LEVEL for an item
  bool IsItem() const { return mLevel == ITEM_LEVEL; }
};

template <class Key>
struct cHeaps {
  std::vector<cEntry<Key>> mQueue;
  std::vector<cEntry<Key>> mBest;
};

// The tie rule: the points' coordinates as unsigned numbers from coordinate 0 on, then the values.
int CompareItems(const cRecordLayout& layout, const uint8_t* a, const uint8_t* b) {
  for (uint32_t d = 0; d < layout.GetDimension(); d++) {
    const uint32_t offset = layout.GetOffset(d);
    // Little-endian numbers of one length order as their bytes do from the top down.
    for (uint32_t byte = layout.GetLength(d); byte-- > 0;) {
      if (a[offset + byte] != b[offset + byte]) return a[offset + byte] > b[offset + byte] ? 1 : -1;
    }
  }
  int32_t valueA, valueB;
  std::memcpy(&valueA, a + layout.GetTupleSize(), sizeof valueA);
  std::memcpy(&valueB, b + layout.GetTupleSize(), sizeof valueB);
  return valueA > valueB ? 1 : (valueA < valueB ? -1 : 0);
}

template <class Distance>
class cNearestWalk {
 public:
  typedef typename Distance::tKey tKey;
  typedef cEntry<tKey> tEntry;

  cNearestWalk(cTreeCache& cache, const cRTreeHeader& header, Distance& distance, const cNearestOptions& options,
               cHeaps<tKey>& heaps, std::vector<uint8_t>& items, cNearestResult& result)
      : mCache(cache),
        mHeader(header),
        mLayout(cache.GetLayout()),
        mDistance(distance),
        mOptions(options),
        mQueue(heaps.mQueue),
        mBest(heaps.mBest),
        mItems(items),
        mResult(result),
        mBounded(options.mCount != cNearestOptions::UNLIMITED) {
    mQueue.clear();
    mBest.clear();
    mItems.clear();
  }

  // False when damage was met on the way.
  bool Run() {
    if (mOptions.mCount == 0) return true;
    if (mOptions.mHasMaxDistance) {
      mMaxDistance = mDistance.FromWords(mOptions.mMaxDistance.data(), static_cast<uint32_t>(mOptions.mMaxDistance.size()));
    }
    Push(tEntry{mDistance.FromWords(nullptr, 0), static_cast<uint32_t>(mHeader.mRootIndex), 0});
    uint64_t emitted = 0;
    tKey last{};  // the distance of the last result
    while (!mQueue.empty()) {
      const tEntry entry = PopNext();
      if (emitted >= mOptions.mCount && (!mOptions.mWithTies || mDistance.Compare(entry.mDistance, last) > 0)) break;
      if (entry.IsItem()) {
        Emit(entry);
        emitted++;
        last = entry.mDistance;
      } else {
        Expand(entry);
      }
    }
    return mIntact;
  }

 private:
  void Push(const tEntry& entry) {
    mQueue.push_back(entry);
    std::push_heap(mQueue.begin(), mQueue.end(), [this](const tEntry& a, const tEntry& b) { return IsLater(a, b); });
  }
  tEntry PopNext() {
    std::pop_heap(mQueue.begin(), mQueue.end(), [this](const tEntry& a, const tEntry& b) { return IsLater(a, b); });
    const tEntry entry = mQueue.back();
    mQueue.pop_back();
    return entry;
  }

  // The queue's order: nearer first, nodes before items at one distance, then the tie rule.
  bool IsLater(const tEntry& a, const tEntry& b) const {
    const int byDistance = mDistance.Compare(a.mDistance, b.mDistance);
    if (byDistance != 0) return byDistance > 0;
    if (a.IsItem() != b.IsItem()) return a.IsItem();
    return a.IsItem() && CompareItems(mLayout, Record(a), Record(b)) > 0;
  }

  // The results' order between an item not yet queued and a queued one.
  int Order(tKey distance, const uint8_t* record, const tEntry& other) const {
    const int byDistance = mDistance.Compare(distance, other.mDistance);
    return byDistance != 0 ? byDistance : CompareItems(mLayout, record, Record(other));
  }

  const uint8_t* Record(const tEntry& item) const { return mItems.data() + item.mRef; }

  bool IsBeyondMax(tKey distance) const {
    return mOptions.mHasMaxDistance && mDistance.Compare(distance, mMaxDistance) > 0;
  }
  bool IsBoundFull() const { return mBounded && mBest.size() >= mOptions.mCount; }

  void Expand(const tEntry& node) {
    if (!cTreeLink::IsConsistent(mHeader, node.mRef, node.mLevel) || ++mLoads > mHeader.GetNodeCount()) {
      // A link the tree cannot hold, or links that lead many times into one subtree.
      mIntact = false;
      return;
    }
    const bool isLeaf = (node.mRef & LEAF_FLAG) != 0;
    const cNodeRecord* record = isLeaf ? mCache.PeekLeafNode(node.mRef) : mCache.PeekNode(node.mRef);
    if (record == nullptr) {
      mIntact = false;
      return;
    }
    if (isLeaf) {
      ScanLeaf(*record);
    } else {
      ScanInner(*record, node.mLevel + 1);
    }
  }

  void ScanInner(const cNodeRecord& node, uint32_t childLevel) {
    const uint32_t tuple = mLayout.GetTupleSize();
    for (uint32_t j = 0; j < node.GetItemCount(); j++) {
      const uint8_t* low = node.GetItem(j);
      const tKey distance = mDistance.ToBox(low, low + tuple);
      if (IsBeyondMax(distance) || (IsBoundFull() && mDistance.Compare(distance, mBest.front().mDistance) > 0)) {
        mDistance.Discard(distance);
        continue;
      }
      Push(tEntry{distance, node.GetLink(j), childLevel});
    }
  }

  void ScanLeaf(const cNodeRecord& leaf) {
    const uint32_t size = mLayout.GetLeafItemSize();
    auto worse = [this](const tEntry& a, const tEntry& b) { return Order(a.mDistance, Record(a), b) < 0; };
    for (uint32_t i = 0; i < leaf.GetItemCount(); i++) {
      const uint8_t* item = leaf.GetItem(i);
      const tKey distance = mDistance.ToPoint(item);
      // With ties an item as far as the k-th best still counts; without, only one that comes before it.
      const int toBound = IsBoundFull() ? (mOptions.mWithTies ? mDistance.Compare(distance, mBest.front().mDistance)
                                                             : Order(distance, item, mBest.front()))
                                        : -1;
      if (IsBeyondMax(distance) || toBound > 0 || (toBound == 0 && !mOptions.mWithTies)) {
        mDistance.Discard(distance);
        continue;
      }
      const uint32_t ref = static_cast<uint32_t>(mItems.size());
      mItems.insert(mItems.end(), item, item + size);
      const tEntry entry{distance, ref, ITEM_LEVEL};
      Push(entry);
      if (!mBounded || toBound == 0) continue;
      mBest.push_back(entry);
      std::push_heap(mBest.begin(), mBest.end(), worse);
      if (mBest.size() > mOptions.mCount) {
        std::pop_heap(mBest.begin(), mBest.end(), worse);
        mBest.pop_back();
      }
    }
  }

  void Emit(const tEntry& item) {
    mDistance.Write(item.mDistance, mResult.Add(Record(item)), mResult.GetDistanceWords());
  }

  cTreeCache& mCache;
  const cRTreeHeader& mHeader;
  const cRecordLayout& mLayout;
  Distance& mDistance;
  const cNearestOptions& mOptions;
  std::vector<tEntry>& mQueue;  // a heap: the entry to visit next in front
  std::vector<tEntry>& mBest;   // a heap of at most k items: the worst in front
  std::vector<uint8_t>& mItems;  // the records of the queued items
  cNearestResult& mResult;
  const bool mBounded;  // k is finite
  tKey mMaxDistance{};
  uint32_t mLoads = 0;  // nodes read so far
  bool mIntact = true;
};

}  // namespace

#if defined(__SIZEOF_INT128__)
typedef unsigned __int128 tDoubleWord;
#define KELVARA_DOUBLE_WORD_HEAPS , cHeaps<tDoubleWord>
#else
#define KELVARA_DOUBLE_WORD_HEAPS
#endif

struct cNearestQuery::cScratch {
  std::vector<uint8_t> mItems;
  std::vector<uint32_t> mWideDistances;
  std::tuple<cHeaps<uint64_t>, cHeaps<uint32_t> KELVARA_DOUBLE_WORD_HEAPS> mHeaps;
};

int32_t cNearestResult::GetValue(uint64_t order) const {
  int32_t value;
  std::memcpy(&value, GetRecord(order) + mRecordSize - sizeof value, sizeof value);
  return value;
}

cNearestQuery::cNearestQuery() : mScratch(new cScratch()) {}

cNearestQuery::~cNearestQuery() { delete mScratch; }

namespace {

// Runs `run(distance)` with the fastest distance form the space allows.
template <eDistanceMetric METRIC, class Run>
bool WithDistance(const cRecordLayout& layout, const cTuple& point, uint32_t bits, std::vector<uint32_t>& arena, Run& run) {
  auto words = [&](auto key) {
    typedef decltype(key) tKey;
    switch (layout.GetDimension()) {
      case 2: {
        if (!cWordDistance<tKey, METRIC, 2>::Fits(layout, bits)) break;
        cWordDistance<tKey, METRIC, 2> distance(layout, point, bits, arena);
        return run(distance);
      }
      case 3: {
        if (!cWordDistance<tKey, METRIC, 3>::Fits(layout, bits)) break;
        cWordDistance<tKey, METRIC, 3> distance(layout, point, bits, arena);
        return run(distance);
      }
      case 4: {
        if (!cWordDistance<tKey, METRIC, 4>::Fits(layout, bits)) break;
        cWordDistance<tKey, METRIC, 4> distance(layout, point, bits, arena);
        return run(distance);
      }
      default:
        break;
    }
    cWordDistance<tKey, METRIC> distance(layout, point, bits, arena);
    return run(distance);
  };
  if (cWordDistance<uint64_t, METRIC>::Fits(layout, bits)) return words(uint64_t{});
#if defined(__SIZEOF_INT128__)
  if (cWordDistance<tDoubleWord, METRIC>::Fits(layout, bits)) return words(tDoubleWord{});
#endif
  cWideDistance<METRIC> distance(layout, point, bits, arena);
  return run(distance);
}

}  // namespace

cNearestQuery::eOutcome cNearestQuery::Run(cRTree& tree, const cTuple& point, const cNearestOptions& options,
                                           cNearestResult& result) {
  const cSpaceDescriptor* space = point.GetSpaceDescriptor();
  if (!tree.HasFile() || !tree.mCache.IsOpen() || space == nullptr ||
      !space->IsSameSpace(*tree.mTreeHeader->GetSpaceDescriptor())) {
    return INVALID_QUERY;
  }
  const cRecordLayout& layout = tree.mCache.GetLayout();
  const uint32_t bits = cDistanceMetric::DistanceBits(options.mMetric, *space);
  result.Shape(layout.GetLeafItemSize(), cWideUnsigned::WordsFor(bits));
  auto run = [&](auto& distance) {
    typedef typename std::decay_t<decltype(distance)>::tKey tKey;
    cNearestWalk<std::decay_t<decltype(distance)>> walk(tree.mCache, *tree.mTreeHeader, distance, options,
                                                         std::get<cHeaps<tKey>>(mScratch->mHeaps), mScratch->mItems,
                                                         result);
    return walk.Run();
  };
  bool intact = true;
  switch (options.mMetric) {
    case eDistanceMetric::SQUARED_EUCLIDEAN:
      intact = WithDistance<eDistanceMetric::SQUARED_EUCLIDEAN>(layout, point, bits, mScratch->mWideDistances, run);
      break;
    case eDistanceMetric::MANHATTAN:
      intact = WithDistance<eDistanceMetric::MANHATTAN>(layout, point, bits, mScratch->mWideDistances, run);
      break;
    case eDistanceMetric::CHEBYSHEV:
      intact = WithDistance<eDistanceMetric::CHEBYSHEV>(layout, point, bits, mScratch->mWideDistances, run);
      break;
  }
  if (intact) return COMPLETE;
  tree.mCache.MarkDamaged();
  return DAMAGED;
}
