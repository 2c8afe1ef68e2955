// The walk keeps a heap, the queue of nodes (and, with ties or without a k, of items) still to visit,
// nearest first, and, while k is finite, the candidates for the k best items, unsorted: whenever they grow
// to about twice k, and after each leaf, only the k first stay. An entry farther than the k-th best (or than
// the largest distance) cannot be among the results, so it never enters the queue; that reach is what keeps
// the queue short, and a test of single coordinates against it spares most entries their exact distance.
// Without ties the k best are the answer: items never enter the queue, and the walk ends when the nearest
// node left lies beyond the reach. Otherwise items are queued, and at equal keys nodes leave the queue
// before items, so every item tied with a popped one is already queued when it pops and the tie rule
// decides between them. Where a node has a sketch (cNodeSketch), the sketch picks the entries and items the
// coordinate test may let through; in the first leaf, the k nearest of the items a few code cells around
// the point give the reach its first bound.
#include "tree/cNearestQuery.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>

#include "record/cNodeSketch.h"
#include "record/cRecordDistance.h"
#include "tree/cRTree.h"
#include "validate/cTreeLink.h"

namespace {

const uint32_t ITEM_LEVEL = ~0u;
const uint32_t PENDING_LEVEL = ~0u - 1;  // a candidate of the leaf being scanned, its record not yet copied

template <class Key>
struct cEntry {
  Key mDistance;
  uint32_t mRef;    // a node's link, the offset of an item's record copy, or a pending candidate's order in its leaf
  uint32_t mLevel;  // a node's level (the root's is 0); ITEM_LEVEL for an item, or PENDING_LEVEL
  bool IsItem() const { return mLevel == ITEM_LEVEL; }
};

// The box of a distance's coordinate test in the form the node sketches take a query box.
struct cReachBox {
  const uint32_t* GetLowWords() const { return mLow; }
  const uint32_t* GetHighWords() const { return mHigh; }
  uint32_t mLow[cNodeSketch::MAX_DIMENSION];
  uint32_t mHigh[cNodeSketch::MAX_DIMENSION];
};

template <class Key>
struct cHeaps {
  std::vector<cEntry<Key>> mQueue;
  std::vector<cEntry<Key>> mBest;
  std::vector<Key> mSeeds;  // distances of the items near the point in its first leaf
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

  cNearestWalk(cTreeCache& cache, const cRTreeHeader& header, const cTuple& point, Distance& distance,
               const cNearestOptions& options, cHeaps<tKey>& heaps, std::vector<uint8_t>& items, cNearestResult& result,
               std::string& damage)
      : mCache(cache),
        mPoint(point),
        mHeader(header),
        mLayout(cache.GetLayout()),
        mDistance(distance),
        mOptions(options),
        mQueue(heaps.mQueue),
        mBest(heaps.mBest),
        mSeeds(heaps.mSeeds),
        mItems(items),
        mResult(result),
        mDamage(damage),
        mBounded(options.mCount != cNearestOptions::UNLIMITED),
        mCollects(mBounded && !options.mWithTies),
        mCompactAt(CompactionSize(options.mCount)) {
    mQueue.clear();
    mBest.clear();
  }

  // Damage met on the way is noted in the damage text.
  void Run() {
    mDamage.clear();
    if (mOptions.mCount == 0) return;
    mReach = mDistance.Largest();
    if (mOptions.mHasMaxDistance) {
      mReach = mDistance.FromWords(mOptions.mMaxDistance.data(), static_cast<uint32_t>(mOptions.mMaxDistance.size()));
      mDistance.SetReach(mReach);
    }
    if (mBounded) ScanFirstLeaf();
    Push(tEntry{mDistance.FromWords(nullptr, 0), static_cast<uint32_t>(mHeader.mRootIndex), 0});
    if (mCollects) {
      while (!mQueue.empty()) {
        const tEntry node = PopNext();
        if (mDistance.Compare(node.mDistance, mReach) > 0) break;
        Expand(node);
      }
      EmitBest();
      return;
    }
    uint64_t emitted = 0;
    tEntry last{};  // the last result
    while (!mQueue.empty()) {
      const tEntry entry = PopNext();
      if (emitted >= mOptions.mCount && !IsTiedWith(entry, last)) break;
      if (entry.IsItem()) {
        Emit(entry);
        emitted++;
        last = entry;
      } else {
        Expand(entry);
      }
    }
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

  // The queue's order: nearer first, nodes before items at one key (items have the highest level), then the
  // results' order.
  bool IsLater(const tEntry& a, const tEntry& b) const {
    const int byDistance = mDistance.Compare(a.mDistance, b.mDistance);
    if (byDistance != 0) return byDistance > 0;
    if (a.mLevel != b.mLevel) return a.mLevel > b.mLevel;
    return a.IsItem() && Order(a.mDistance, Record(a), b) > 0;
  }
  // Whether `entry`, popped after the result `last`, may still be tied with it: a node not beyond it, or an
  // item at its distance.
  bool IsTiedWith(const tEntry& entry, const tEntry& last) const {
    if (!mOptions.mWithTies) return false;
    if (!entry.IsItem()) return mDistance.Compare(entry.mDistance, last.mDistance) <= 0;
    return mDistance.CompareItems(entry.mDistance, Record(entry), last.mDistance, Record(last)) == 0;
  }

  // The results' order between an item and a held one: by exact distance, then the tie rule.
  int Order(tKey distance, const uint8_t* record, const tEntry& other) const {
    const int byDistance = mDistance.CompareItems(distance, record, other.mDistance, Record(other));
    return byDistance != 0 ? byDistance : CompareItems(mLayout, record, Record(other));
  }

  const uint8_t* Record(const tEntry& item) const {
    if (item.mLevel == PENDING_LEVEL) return mLeafItems + static_cast<size_t>(item.mRef) * mLayout.GetLeafItemSize();
    return mItems.data() + item.mRef;
  }

  // Before the walk starts, the leaf that holds the point, or failing that the nearest entry at each level,
  // gives the k best a first reach, so that the walk's first nodes queue only the entries within it. The
  // walk does not scan that leaf again.
  void ScanFirstLeaf() {
    uint32_t link = static_cast<uint32_t>(mHeader.mRootIndex);
    uint32_t level = 0;
    for (; (link & LEAF_FLAG) == 0; level++) {
      const cNodeRecord* node = Peek(link, level);
      if (node == nullptr || node->GetItemCount() == 0) return;
      uint32_t j = node->FirstEntryHolding(mPoint);
      if (j == node->GetItemCount()) j = NearestEntry(*node);
      link = node->GetLink(j);
    }
    const cNodeRecord* leaf = Peek(link, level);
    if (leaf == nullptr) return;
    SeedReach(*leaf);
    ScanLeaf(*leaf);
    mScannedLeaf = link;
  }
  // Any k items bound the k-th least distance: before the first leaf's scan, the k nearest among the items
  // its sketch finds a few code cells around the point narrow the reach, so that the scan computes few
  // distances. The first box tried would hold about 2k of the leaf's items were they spread evenly over
  // its codes; a box that holds fewer than k doubles.
  void SeedReach(const cNodeRecord& leaf) {
    const cNodeSketch* sketch = Sketch(leaf);
    const uint64_t k = mOptions.mCount;
    const uint32_t count = leaf.GetItemCount(), dimension = mLayout.GetDimension();
    if (sketch == nullptr || count < k) return;
    const uint32_t size = mLayout.GetLeafItemSize();
    const uint8_t* first = leaf.GetItem(0);
    auto nearer = [this](tKey a, tKey b) { return mDistance.Compare(a, b) < 0; };
    // The codes span up to 256 cells a side: a box of 2c cells a side holds some (2c / 256)^dimension of them.
    const double side = std::pow(2.0 * static_cast<double>(k) / count, 1.0 / dimension);
    for (uint64_t cells = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(128 * side))); cells <= 256; cells *= 2) {
      cReachBox box;
      for (uint32_t d = 0; d < dimension; d++) {
        const uint64_t at = mPoint.GetValue(d).GetLowWord(), width = cells * sketch->GetCellWidth(d);
        box.mLow[d] = static_cast<uint32_t>(at > width ? at - width : 0);
        box.mHigh[d] = static_cast<uint32_t>(std::min<uint64_t>(at + width, 0xFFFFFFFFu));
      }
      mSeeds.clear();
      sketch->ForEachCandidate(box, [&](uint32_t i, bool) {
        mSeeds.push_back(mDistance.ToPoint(first + static_cast<size_t>(i) * size));
        return true;
      });
      if (mSeeds.size() < k) continue;
      std::nth_element(mSeeds.begin(), mSeeds.begin() + static_cast<std::ptrdiff_t>(k - 1), mSeeds.end(), nearer);
      if (mDistance.Compare(mSeeds[k - 1], mReach) < 0) {
        mReach = mSeeds[k - 1];
        mDistance.SetReach(mReach);
      }
      return;
    }
  }
  uint32_t NearestEntry(const cNodeRecord& node) {
    const uint32_t tuple = mLayout.GetTupleSize();
    uint32_t nearest = 0;
    tKey least = mDistance.Largest();
    for (uint32_t j = 0; j < node.GetItemCount(); j++) {
      const uint8_t* low = node.GetItem(j);
      const tKey distance = mDistance.ToBox(low, low + tuple);
      if (mDistance.Compare(distance, least) < 0) {
        least = distance;
        nearest = j;
      }
    }
    return nearest;
  }

  // A nearest scan of a node without its sketch costs more than building the sketch.
  const cNodeSketch* Sketch(const cNodeRecord& node) { return mCache.Sketch(node, 1); }

  // The node a link leads to at `level`; null, the damage noted, when the link or the node is damaged. A link
  // that no walk may follow damages the tree, as it does for the other walks.
  const cNodeRecord* Peek(uint32_t link, uint32_t level) {
    const uint32_t index = link & ~LEAF_FLAG;
    if (!cTreeLink::IsConsistent(mHeader, link, level)) {
      mCache.MarkDamaged(index, "a link to it does not fit the node count or its level");
      return Met(index);
    }
    const cNodeRecord* record = (link & LEAF_FLAG) != 0 ? mCache.PeekLeafNode(link) : mCache.PeekNode(link);
    return record != nullptr ? record : Met(index);
  }
  // Notes the first damage met, as the cache noted it last; the walk goes on past it.
  const cNodeRecord* Met(uint32_t index) {
    if (mDamage.empty()) mDamage = "node " + std::to_string(index) + ": " + mCache.GetLastDamage();
    return nullptr;
  }

  void Expand(const tEntry& node) {
    if (node.mRef == mScannedLeaf) return;
    // A sound tree reaches each node once: more loads than nodes follow links that lead many times into one
    // subtree, and the walk stops going down before its work multiplies.
    if (++mLoads > mHeader.GetNodeCount()) {
      mCache.MarkDamaged(cTreeCache::NO_NODE, "links lead to more nodes than the tree has");
      Met(node.mRef & ~LEAF_FLAG);
      return;
    }
    const cNodeRecord* record = Peek(node.mRef, node.mLevel);
    if (record == nullptr) return;
    if ((node.mRef & LEAF_FLAG) != 0) {
      ScanLeaf(*record);
    } else {
      ScanInner(*record, node.mLevel + 1);
    }
  }

  // Calls consider(i) for every item i of `node`, a slot just peeked, that the coordinate test of the reach
  // does not rule out: those the node's sketch lets through when it has one and the reach rules anything
  // out, else every item.
  template <class Consider>
  void ForEachWithinReach(const cNodeRecord& node, Consider consider) {
    const cNodeSketch* sketch = Sketch(node);
    cReachBox reach;
    if (sketch != nullptr && mDistance.GetReachWords(reach.mLow, reach.mHigh)) {
      sketch->ForEachCandidate(reach, [&](uint32_t i, bool) {
        consider(i);
        return true;
      });
      return;
    }
    for (uint32_t i = 0; i < node.GetItemCount(); i++) consider(i);
  }

  void ScanInner(const cNodeRecord& node, uint32_t childLevel) {
    const uint32_t tuple = mLayout.GetTupleSize();
    ForEachWithinReach(node, [&](uint32_t j) {
      const uint8_t* low = node.GetItem(j);
      if (mDistance.IsBoxBeyond(low, low + tuple)) return;
      const tKey distance = mDistance.ToBox(low, low + tuple);
      if (mDistance.Compare(distance, mReach) > 0) {
        mDistance.Discard(distance);
        return;
      }
      Push(tEntry{distance, node.GetLink(j), childLevel});
    });
  }

  void ScanLeaf(const cNodeRecord& leaf) {
    const uint32_t size = mLayout.GetLeafItemSize(), count = leaf.GetItemCount();
    const uint8_t* item = leaf.GetItem(0);
    mLeafItems = item;
    uint32_t i = 0;
    cReachBox reach;
    const cNodeSketch* sketch = Sketch(leaf);
    if (sketch != nullptr && mDistance.GetReachWords(reach.mLow, reach.mHigh)) {
      sketch->ForEachCandidate(reach, [&](uint32_t at, bool) {
        const uint8_t* candidate = item + at * size;
        if (!mDistance.IsPointBeyond(candidate)) Consider(candidate, at);
        return true;
      });
      i = count;  // the sketch found them all
    }
    if constexpr (Distance::FOUR_AT_ONCE) {
      for (; i + 4 <= count; i += 4, item += 4 * size) {
        // Bits the reach narrowed meanwhile still only let through what gets its exact distance.
        for (uint32_t within = mDistance.FourWithinReach(item); within != 0; within &= within - 1) {
          const uint32_t k = static_cast<uint32_t>(__builtin_ctz(within));
          Consider(item + k * size, i + k);
        }
      }
    }
    for (; i < count; i++, item += size) {
      if (!mDistance.IsPointBeyond(item)) Consider(item, i);
    }
    if (!mBounded) return;
    Compact();
    for (tEntry& candidate : mBest) {
      if (candidate.mLevel == PENDING_LEVEL) candidate = tEntry{candidate.mDistance, Copy(Record(candidate)), ITEM_LEVEL};
    }
  }

  // Leaf item `i`, whose record is at `item`, unless its exact distance puts it beyond the reach. Without ties
  // it is a candidate for the k best; otherwise it is queued, and a candidate while k is finite.
  void Consider(const uint8_t* item, uint32_t i) {
    const tKey distance = mDistance.ToPoint(item);
    if (mDistance.Compare(distance, mReach) > 0) {
      mDistance.Discard(distance);
      return;
    }
    if (mCollects) return AddCandidate(tEntry{distance, i, PENDING_LEVEL});
    const tEntry entry{distance, Copy(item), ITEM_LEVEL};
    Push(entry);
    if (mBounded) AddCandidate(entry);
  }

  // The offset of a copy of the leaf item record at `item`, which stays valid for the rest of the query.
  uint32_t Copy(const uint8_t* item) {
    const uint32_t size = mLayout.GetLeafItemSize();
    const uint32_t ref = mItemBytes;
    mItemBytes += size;
    if (mItems.size() < mItemBytes) mItems.resize(2 * mItemBytes);
    std::memcpy(mItems.data() + ref, item, size);
    return ref;
  }

  // Whether item a comes before item b in the results' order; keys that differ decide at once.
  bool IsBefore(const tEntry& a, const tEntry& b) const {
    const int byKey = mDistance.Compare(a.mDistance, b.mDistance);
    return byKey != 0 ? byKey < 0 : Order(a.mDistance, Record(a), b) < 0;
  }

  // The candidates gather unsorted; every so often, and after each leaf, only the k first of them stay, and
  // the reach narrows to the k-th.
  static uint64_t CompactionSize(uint64_t k) {
    const uint64_t slack = std::min<uint64_t>(k, uint64_t{1} << 16) + 8;
    return k > cNearestOptions::UNLIMITED - slack ? cNearestOptions::UNLIMITED : k + slack;
  }
  void AddCandidate(const tEntry& item) {
    mBest.push_back(item);
    if (mBest.size() >= mCompactAt) Compact();
  }
  void Compact() {
    const uint64_t k = mOptions.mCount;
    if (mBest.size() < k || mBest.size() == mCompacted) return;
    auto kth = mBest.begin() + static_cast<std::ptrdiff_t>(k - 1);
    std::nth_element(mBest.begin(), kth, mBest.end(), [this](const tEntry& a, const tEntry& b) { return IsBefore(a, b); });
    mBest.resize(static_cast<size_t>(k));
    mCompacted = mBest.size();
    if (mDistance.Compare(mBest.back().mDistance, mReach) < 0) {
      mReach = mBest.back().mDistance;
      mDistance.SetReach(mReach);
    }
  }

  void Emit(const tEntry& item) {
    uint32_t* distance = mResult.Add(Record(item));
    mDistance.WriteItem(item.mDistance, Record(item), distance, mResult.GetDistanceWords());
  }
  // The k best, in the results' order.
  void EmitBest() {
    Compact();
    std::sort(mBest.begin(), mBest.end(), [this](const tEntry& a, const tEntry& b) { return IsBefore(a, b); });
    mResult.Reserve(mBest.size());
    for (const tEntry& item : mBest) Emit(item);
  }

  cTreeCache& mCache;
  const cTuple& mPoint;
  const cRTreeHeader& mHeader;
  const cRecordLayout& mLayout;
  Distance& mDistance;
  const cNearestOptions& mOptions;
  std::vector<tEntry>& mQueue;  // a heap: the entry to visit next in front
  std::vector<tEntry>& mBest;   // the candidates for the k best, unsorted, at most k after a Compact
  std::vector<tKey>& mSeeds;
  std::vector<uint8_t>& mItems;  // the records of the queued items and of the k best, in its first mItemBytes
  uint32_t mItemBytes = 0;
  cNearestResult& mResult;
  std::string& mDamage;  // the first damage met; empty while none was
  const bool mBounded;   // k is finite
  const bool mCollects;  // k is finite and ties are not asked for: the k best are the answer
  const uint64_t mCompactAt;  // candidates that call for a Compact
  size_t mCompacted = 0;      // the candidates the last Compact left, while none came since
  tKey mReach{};  // the farthest an entry may lie and still count: the largest distance, the k-th best's
  uint32_t mLoads = 0;  // nodes read so far
  uint32_t mScannedLeaf = ~0u;  // the link of the leaf scanned before the walk
  const uint8_t* mLeafItems = nullptr;  // the first item record of the leaf being scanned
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

// Whether a saturating 64-bit key keeps the largest distance of `options` exact: none is given, or it lies
// below the key that stands for every distance from 2^64 - 1 on.
bool MaxDistanceFitsSaturating(const cNearestOptions& options) {
  if (!options.mHasMaxDistance) return true;
  const std::vector<uint32_t>& words = options.mMaxDistance;
  for (size_t w = 2; w < words.size(); w++) {
    if (words[w] != 0) return false;
  }
  return words.size() < 2 || words[0] != ~0u || words[1] != ~0u;
}

// Runs `run(distance)` with the fastest distance form the space allows: a 64-bit key where it holds every
// distance, else a saturating one, else a 128-bit key, else the multiword arithmetic.
template <eDistanceMetric METRIC, class Run>
void WithDistance(const cRecordLayout& layout, const cTuple& point, uint32_t bits, bool maySaturate,
                  std::vector<uint32_t>& arena, Run& run) {
  auto words = [&](auto key, auto saturates) {
    typedef decltype(key) tKey;
    const bool SATURATES = decltype(saturates)::value;
    switch (layout.GetDimension()) {
      case 2: {
        if (cWordDistance<tKey, METRIC, 2, true, SATURATES>::Fits(layout, bits)) {
          cWordDistance<tKey, METRIC, 2, true, SATURATES> distance(layout, point, bits, arena);
          return run(distance);
        }
        if (!cWordDistance<tKey, METRIC, 2, false, SATURATES>::Fits(layout, bits)) break;
        cWordDistance<tKey, METRIC, 2, false, SATURATES> distance(layout, point, bits, arena);
        return run(distance);
      }
      case 3: {
        if (!cWordDistance<tKey, METRIC, 3, false, SATURATES>::Fits(layout, bits)) break;
        cWordDistance<tKey, METRIC, 3, false, SATURATES> distance(layout, point, bits, arena);
        return run(distance);
      }
      case 4: {
        if (!cWordDistance<tKey, METRIC, 4, false, SATURATES>::Fits(layout, bits)) break;
        cWordDistance<tKey, METRIC, 4, false, SATURATES> distance(layout, point, bits, arena);
        return run(distance);
      }
      default:
        break;
    }
    cWordDistance<tKey, METRIC, 0, false, SATURATES> distance(layout, point, bits, arena);
    return run(distance);
  };
  const std::false_type exact;
  if (cWordDistance<uint64_t, METRIC>::Fits(layout, bits)) return words(uint64_t{}, exact);
  if constexpr (METRIC != eDistanceMetric::CHEBYSHEV) {
    if (maySaturate && cWordDistance<uint64_t, METRIC, 0, false, true>::Fits(layout, bits)) {
      return words(uint64_t{}, std::true_type());
    }
  }
#if defined(__SIZEOF_INT128__)
  if (cWordDistance<tDoubleWord, METRIC>::Fits(layout, bits)) return words(tDoubleWord{}, exact);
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
  const bool maySaturate = MaxDistanceFitsSaturating(options);
  auto run = [&](auto& distance) {
    typedef typename std::decay_t<decltype(distance)>::tKey tKey;
    cNearestWalk<std::decay_t<decltype(distance)>> walk(tree.mCache, *tree.mTreeHeader, point, distance, options,
                                                         std::get<cHeaps<tKey>>(mScratch->mHeaps), mScratch->mItems,
                                                         result, mDamage);
    walk.Run();
  };
  switch (options.mMetric) {
    case eDistanceMetric::SQUARED_EUCLIDEAN:
      WithDistance<eDistanceMetric::SQUARED_EUCLIDEAN>(layout, point, bits, maySaturate, mScratch->mWideDistances, run);
      break;
    case eDistanceMetric::MANHATTAN:
      WithDistance<eDistanceMetric::MANHATTAN>(layout, point, bits, maySaturate, mScratch->mWideDistances, run);
      break;
    case eDistanceMetric::CHEBYSHEV:
      WithDistance<eDistanceMetric::CHEBYSHEV>(layout, point, bits, maySaturate, mScratch->mWideDistances, run);
      break;
  }
  return mDamage.empty() ? COMPLETE : DAMAGED;
}
