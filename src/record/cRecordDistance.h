// Exact distances from a query point to the records of one space: to the point of a tuple record
// (ToPoint) and the least distance to a box given by its corner records (ToBox; 0 inside it). Two forms
// share one interface, in which a distance is a key that only its form can read:
// - cWordDistance keeps distances in a machine word (uint64_t, or unsigned __int128 where the compiler has
//   it) when every coordinate fits 64 bits and the largest distance fits the word; its keys are the values.
//   With SATURATES a 64-bit key stands for distances that may not fit it: a key below 2^64 - 1 is the
//   distance, the key 2^64 - 1 any distance from there on, and items at that key are told apart by their
//   exact distances (CompareItems, WriteItem), which take two words.
// - cWideDistance works at any width in the multiword arithmetic; its keys are offsets of a distance's words
//   in an arena that the caller lends and that grows during a query. Discard gives back the last key made.
// Compare(a, b) gives -1, 0 or 1 and orders keys, which order distances but may tie distances that differ;
// CompareItems(a, recordA, b, recordB) orders the exact distances of two leaf item records whose keys these
// are. WriteItem puts an item's distance into `count` little-endian 32-bit words, which hold it; FromWords
// makes the key of a given distance (saturating at the largest key, which Largest gives).
// With FOUR_AT_ONCE, FourWithinReach tests four leaf item records at once as IsPointBeyond tests one.
// SetReach(r), for a reach that only narrows, lets IsPointBeyond and IsBoxBeyond rule out, by a test of each
// coordinate alone, points and boxes whose distance exceeds r: what they rule out is certain, and what they
// let through gets its exact distance. GetReachWords gives that test's box, for the node sketches. The
// multiword form rules out nothing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/cDistanceMetric.h"
#include "common/cTuple.h"
#include "common/cWideUnsigned.h"
#include "record/cRecordLayout.h"
#include "simd/cPlaneBox.h"

class cRecordDistance {
 public:
  // Adds one coordinate's gap to a word distance.
  template <eDistanceMetric METRIC, class Key>
  static void Accumulate(Key& distance, uint64_t gap) {
    if constexpr (METRIC == eDistanceMetric::SQUARED_EUCLIDEAN) {
      distance += static_cast<Key>(gap) * gap;
    } else if constexpr (METRIC == eDistanceMetric::MANHATTAN) {
      distance += gap;
    } else {
      if (gap > distance) distance = gap;
    }
  }
  // The same on a 64-bit key that stops at 2^64 - 1, for a gap whose term fits 64 bits.
  template <eDistanceMetric METRIC>
  static void AccumulateSaturating(uint64_t& distance, uint64_t gap) {
    const uint64_t term = METRIC == eDistanceMetric::SQUARED_EUCLIDEAN ? gap * gap : gap;
    if constexpr (METRIC == eDistanceMetric::CHEBYSHEV) {
      if (gap > distance) distance = gap;
    } else {
      distance += term;
      if (distance < term) distance = ~uint64_t{0};
    }
  }
};

// A distance of at most 96 bits in two words, for keys that saturated: exact sums of terms below 2^64.
struct cTwoWordDistance {
  uint64_t mLow = 0;
  uint32_t mHigh = 0;  // the carries out of mLow

  void Add(uint64_t term) {
    mLow += term;
    mHigh += mLow < term ? 1u : 0u;
  }
  int Compare(const cTwoWordDistance& other) const {
    if (mHigh != other.mHigh) return mHigh < other.mHigh ? -1 : 1;
    return mLow < other.mLow ? -1 : (mLow > other.mLow ? 1 : 0);
  }
};

// DIM other than 0 fixes the dimension, so that the loops unroll for the commonest spaces; with FULL_WORDS
// every coordinate record is one 32-bit word, which loads without a mask. SATURATES takes a 64-bit key for
// distances that may pass it, where each coordinate's term fits 64 bits.
template <class Key, eDistanceMetric METRIC, uint32_t DIM = 0, bool FULL_WORDS = false, bool SATURATES = false>
class cWordDistance {
 public:
  typedef Key tKey;
  static const uint32_t MAX_DIMENSION = 16;
  static const uint32_t COORDINATE_BYTES = 8;
  static_assert(!SATURATES || (sizeof(Key) == sizeof(uint64_t) && METRIC != eDistanceMetric::CHEBYSHEV),
                "a saturating key is a 64-bit sum");

  static bool Fits(const cRecordLayout& layout, uint32_t distanceBits) {
    if (layout.GetDimension() > MAX_DIMENSION || (!SATURATES && distanceBits > 8 * sizeof(Key))) return false;
    // A squared gap fits 64 bits when the gap fits 32.
    const uint32_t widest = SATURATES && METRIC == eDistanceMetric::SQUARED_EUCLIDEAN ? 4 : COORDINATE_BYTES;
    for (uint32_t d = 0; d < layout.GetDimension(); d++) {
      if (layout.GetLength(d) > widest) return false;
    }
    return (DIM == 0 || DIM == layout.GetDimension()) && (!FULL_WORDS || layout.IsFullWords());
  }
  // `layout` must fit; records keep cNodeRecord::READ_SLACK readable bytes behind them.
  cWordDistance(const cRecordLayout& layout, const cTuple& point, uint32_t, std::vector<uint32_t>&)
      : mDimension(layout.GetDimension()) {
    for (uint32_t d = 0; d < mDimension; d++) {
      const cBitString& coordinate = point.GetValue(d);
      mPoint[d] = coordinate.GetWord(0);
      if (coordinate.GetWordCount() > 1) mPoint[d] |= static_cast<uint64_t>(coordinate.GetWord(1)) << 32;
      mOffset[d] = layout.GetOffset(d);
      const uint32_t length = layout.GetLength(d);
      mMask[d] = length == COORDINATE_BYTES ? ~uint64_t{0} : (uint64_t{1} << (8 * length)) - 1;
    }
  }

  Key ToPoint(const uint8_t* tuple) {
    Key distance = 0;
    for (uint32_t d = 0; d < Dimension(); d++) Add(distance, PointGap(tuple, d));
    return distance;
  }
  Key ToBox(const uint8_t* low, const uint8_t* high) {
    Key distance = 0;
    for (uint32_t d = 0; d < Dimension(); d++) {
      const uint64_t from = Coordinate(low, d), to = Coordinate(high, d), point = mPoint[d];
      Add(distance, point < from ? from - point : (point > to ? point - to : 0));
    }
    return distance;
  }
  int Compare(Key a, Key b) const { return a < b ? -1 : (a > b ? 1 : 0); }
  int CompareItems(Key a, const uint8_t* itemA, Key b, const uint8_t* itemB) const {
    if (a != b || !IsSaturated(a)) return Compare(a, b);
    return Exact(itemA).Compare(Exact(itemB));
  }
  void WriteItem(Key distance, const uint8_t* item, uint32_t* words, uint32_t count) const {
    if (!IsSaturated(distance)) return Write(distance, words, count);
    const cTwoWordDistance exact = Exact(item);
    const uint32_t parts[3] = {static_cast<uint32_t>(exact.mLow), static_cast<uint32_t>(exact.mLow >> 32), exact.mHigh};
    for (uint32_t w = 0; w < count; w++) words[w] = w < 3 ? parts[w] : 0;
  }
  void Discard(Key) {}
  Key Largest() const { return ~Key{0}; }

  // A coordinate whose gap exceeds the largest gap a distance within `reach` can have puts the point or the
  // box beyond it: the gap itself for Manhattan and Chebyshev, the integer square root for the squared
  // Euclidean distance.
  // The reach only narrows during a query; the coordinate test follows it once it has halved, since a wider
  // test than need be stays sound.
  void SetReach(Key reach) {
    if (mIsReachLimited && reach > mTestedReach / 2) return;
    mTestedReach = reach;
    const Key gap = METRIC == eDistanceMetric::SQUARED_EUCLIDEAN ? SquareRoot(reach) : reach;
    mIsReachLimited = gap < ~uint64_t{0};
    if (!mIsReachLimited) return;
    const uint64_t widest = static_cast<uint64_t>(gap);
    for (uint32_t d = 0; d < Dimension(); d++) {
      const uint64_t point = mPoint[d];
      mReachLow[d] = point > widest ? point - widest : 0;
      mReachHigh[d] = ~uint64_t{0} - point > widest ? point + widest : ~uint64_t{0};
    }
    if constexpr (FOUR_AT_ONCE) {
      const uint64_t top = 0xFFFFFFFFu;  // every coordinate fits a word
      const uint32_t low[2] = {static_cast<uint32_t>(std::min(mReachLow[0], top)), static_cast<uint32_t>(std::min(mReachLow[1], top))};
      const uint32_t high[2] = {static_cast<uint32_t>(std::min(mReachHigh[0], top)), static_cast<uint32_t>(std::min(mReachHigh[1], top))};
      mFour.mBox = cPlaneBox(low, high);
    }
  }
  // Where the processor has SSE2, a plane of one-word coordinates tests four leaf item records at once:
  // bit i of FourWithinReach is set unless the coordinates of the point of record i rule it out.
#if defined(KELVARA_PLANE_BOX)
  static constexpr bool FOUR_AT_ONCE = FULL_WORDS && DIM == 2;
#else
  static constexpr bool FOUR_AT_ONCE = false;
#endif
  uint32_t FourWithinReach(const uint8_t* items) const {
    if (!mIsReachLimited) return 0xFu;
    return mFour.mBox.HoldsFour(items);
  }
  // In a space of one-word coordinates, the box of the coordinate test, a word per coordinate: false,
  // giving none, while the reach rules nothing out.
  bool GetReachWords(uint32_t* low, uint32_t* high) const {
    if (!mIsReachLimited) return false;
    const uint64_t top = 0xFFFFFFFFu;
    for (uint32_t d = 0; d < Dimension(); d++) {
      low[d] = static_cast<uint32_t>(std::min(mReachLow[d], top));
      high[d] = static_cast<uint32_t>(std::min(mReachHigh[d], top));
    }
    return true;
  }
  bool IsPointBeyond(const uint8_t* tuple) const {
    if (!mIsReachLimited) return false;
    bool beyond = false;
    for (uint32_t d = 0; d < Dimension(); d++) {
      const uint64_t value = Coordinate(tuple, d);
      beyond |= (value < mReachLow[d]) | (value > mReachHigh[d]);
    }
    return beyond;
  }
  bool IsBoxBeyond(const uint8_t* low, const uint8_t* high) const {
    if (!mIsReachLimited) return false;
    for (uint32_t d = 0; d < Dimension(); d++) {
      if (Coordinate(high, d) < mReachLow[d] || Coordinate(low, d) > mReachHigh[d]) return true;
    }
    return false;
  }
  void Write(Key distance, uint32_t* words, uint32_t count) const {
    for (uint32_t w = 0; w < count; w++) {
      words[w] = w < sizeof(Key) / sizeof(uint32_t) ? static_cast<uint32_t>(distance >> (32 * w)) : 0;
    }
  }
  Key FromWords(const uint32_t* words, uint32_t count) {
    const uint32_t held = sizeof(Key) / sizeof(uint32_t);
    Key distance = 0;
    for (uint32_t w = count; w-- > 0;) {
      if (w >= held && words[w] != 0) return ~Key{0};
      if (w < held) distance |= static_cast<Key>(words[w]) << (32 * w);
    }
    return distance;
  }

 private:
  uint32_t Dimension() const { return DIM != 0 ? DIM : mDimension; }
  uint64_t PointGap(const uint8_t* tuple, uint32_t d) const {
    const uint64_t value = Coordinate(tuple, d);
    return value > mPoint[d] ? value - mPoint[d] : mPoint[d] - value;
  }
  void Add(Key& distance, uint64_t gap) const {
    if constexpr (SATURATES) {
      cRecordDistance::AccumulateSaturating<METRIC>(distance, gap);
    } else {
      cRecordDistance::Accumulate<METRIC>(distance, gap);
    }
  }
  static bool IsSaturated(Key distance) { return SATURATES && distance == ~Key{0}; }
  // The distance of the point of a leaf item record, however large; only a saturating form needs it.
  cTwoWordDistance Exact(const uint8_t* tuple) const {
    cTwoWordDistance exact;
    for (uint32_t d = 0; d < Dimension(); d++) {
      const uint64_t gap = PointGap(tuple, d);
      exact.Add(METRIC == eDistanceMetric::SQUARED_EUCLIDEAN ? gap * gap : gap);
    }
    return exact;
  }
  // floor(sqrt(value)), from a floating-point estimate made exact by integer steps.
  static Key SquareRoot(Key value) {
    Key root = static_cast<Key>(std::sqrt(static_cast<long double>(value)));
    while (root > 0 && root > value / root) root--;
    while (root + 1 <= value / (root + 1)) root++;
    return root;
  }
  uint64_t Coordinate(const uint8_t* tuple, uint32_t d) const {
    if constexpr (FULL_WORDS) {
      uint32_t word;
      std::memcpy(&word, tuple + d * sizeof word, sizeof word);
      return word;
    }
    uint64_t value;
    std::memcpy(&value, tuple + mOffset[d], sizeof value);
    return value & mMask[d];
  }

  uint32_t mDimension;
  uint64_t mPoint[MAX_DIMENSION];   // the query point's coordinates
  uint32_t mOffset[MAX_DIMENSION];  // of each coordinate in the tuple record
  uint64_t mMask[MAX_DIMENSION];    // the bytes of each coordinate in a word loaded at its offset
  bool mIsReachLimited = false;     // SetReach was given a reach that rules anything out
  Key mTestedReach = 0;             // the reach the coordinate test was made for
#if defined(KELVARA_PLANE_BOX)
  struct cFourTest {
    static constexpr uint32_t NONE[2] = {0, 0};
    cPlaneBox mBox = cPlaneBox(NONE, NONE);  // the reach box of a plane, once the reach is limited
  };
#else
  struct cFourTest {};
#endif
  cFourTest mFour;
  uint64_t mReachLow[MAX_DIMENSION];   // the least coordinate within reach
  uint64_t mReachHigh[MAX_DIMENSION];  // the greatest
};

template <eDistanceMetric METRIC>
class cWideDistance {
 public:
  typedef uint32_t tKey;

  // `distanceBits` hold every distance of the space; `arena` (lent, emptied here) holds the distances' words
  // until the query ends.
  cWideDistance(const cRecordLayout& layout, const cTuple& point, uint32_t distanceBits, std::vector<uint32_t>& arena)
      : mLayout(layout),
        mArena(arena),
        mWords(cWideUnsigned::WordsFor(distanceBits)),
        mFactorWords(std::min(mWords, CoordinateWords(layout))),
        mGap(mWords),
        mValue(mWords),
        mPoint(static_cast<size_t>(layout.GetDimension()) * mWords) {
    mArena.clear();
    for (uint32_t d = 0; d < layout.GetDimension(); d++) {
      const cBitString& coordinate = point.GetValue(d);
      for (uint32_t w = 0; w < coordinate.GetWordCount(); w++) mPoint[d * mWords + w] = coordinate.GetWord(w);
    }
  }

  tKey ToPoint(const uint8_t* tuple) { return Distance(tuple, tuple); }
  tKey ToBox(const uint8_t* low, const uint8_t* high) { return Distance(low, high); }
  int Compare(tKey a, tKey b) const { return cWideUnsigned::Compare(Words(a), Words(b), mWords); }
  int CompareItems(tKey a, const uint8_t*, tKey b, const uint8_t*) const { return Compare(a, b); }
  void WriteItem(tKey key, const uint8_t*, uint32_t* words, uint32_t count) const { Write(key, words, count); }
  void Discard(tKey key) {
    if (key + mWords == mArena.size()) mArena.resize(key);
  }
  tKey Largest() {
    const uint32_t all = ~0u;
    const tKey key = FromWords(&all, 0);
    for (uint32_t w = 0; w < mWords; w++) mArena[key + w] = all;
    return key;
  }
  void SetReach(tKey) {}
  static constexpr bool FOUR_AT_ONCE = false;
  uint32_t FourWithinReach(const uint8_t*) const { return 0xFu; }
  bool GetReachWords(uint32_t*, uint32_t*) const { return false; }
  bool IsPointBeyond(const uint8_t*) const { return false; }
  bool IsBoxBeyond(const uint8_t*, const uint8_t*) const { return false; }
  void Write(tKey key, uint32_t* words, uint32_t count) const {
    for (uint32_t w = 0; w < count; w++) words[w] = w < mWords ? Words(key)[w] : 0;
  }
  tKey FromWords(const uint32_t* words, uint32_t count) {
    const tKey key = Allocate();
    uint32_t* distance = &mArena[key];
    bool saturated = false;
    for (uint32_t w = mWords; w < count; w++) saturated = saturated || words[w] != 0;
    for (uint32_t w = 0; w < mWords; w++) distance[w] = saturated ? ~0u : (w < count ? words[w] : 0);
    return key;
  }

 private:
  // Words of the widest coordinate record.
  static uint32_t CoordinateWords(const cRecordLayout& layout) {
    uint32_t widest = 0;
    for (uint32_t d = 0; d < layout.GetDimension(); d++) widest = std::max(widest, layout.GetLength(d));
    return cWideUnsigned::WordsFor(8 * widest);
  }
  const uint32_t* Words(tKey key) const { return mArena.data() + key; }
  tKey Allocate() {
    const tKey key = static_cast<tKey>(mArena.size());
    mArena.resize(mArena.size() + mWords);
    return key;
  }

  // Between the point and the box from `low` to `high` (a point when both are the same record).
  tKey Distance(const uint8_t* low, const uint8_t* high) {
    const tKey key = Allocate();
    uint32_t* distance = &mArena[key];
    for (uint32_t w = 0; w < mWords; w++) distance[w] = 0;
    for (uint32_t d = 0; d < mLayout.GetDimension(); d++) {
      if (!Gap(low, high, d)) continue;
      if constexpr (METRIC == eDistanceMetric::SQUARED_EUCLIDEAN) {
        cWideUnsigned::MultiplyAdd(distance, mWords, mGap.data(), mGap.data(), mFactorWords);
      } else if constexpr (METRIC == eDistanceMetric::MANHATTAN) {
        cWideUnsigned::Add(distance, mGap.data(), mWords);
      } else if (cWideUnsigned::Compare(mGap.data(), distance, mWords) > 0) {
        std::memcpy(distance, mGap.data(), mWords * sizeof(uint32_t));
      }
    }
    return key;
  }
  // mGap := the gap between the point and the box in dimension d; false when it is 0.
  bool Gap(const uint8_t* low, const uint8_t* high, uint32_t d) {
    const uint32_t offset = mLayout.GetOffset(d), length = mLayout.GetLength(d);
    const uint32_t* point = &mPoint[d * mWords];
    cWideUnsigned::FromBytes(low + offset, length, mValue.data(), mWords);
    if (cWideUnsigned::Compare(point, mValue.data(), mWords) < 0) {
      mGap = mValue;
      cWideUnsigned::Subtract(mGap.data(), point, mWords);
      return true;
    }
    cWideUnsigned::FromBytes(high + offset, length, mValue.data(), mWords);
    if (cWideUnsigned::Compare(point, mValue.data(), mWords) <= 0) return false;
    std::memcpy(mGap.data(), point, mWords * sizeof(uint32_t));
    cWideUnsigned::Subtract(mGap.data(), mValue.data(), mWords);
    return true;
  }

  const cRecordLayout& mLayout;
  std::vector<uint32_t>& mArena;
  uint32_t mWords;               // of every distance, gap and coordinate here
  uint32_t mFactorWords;         // the words a gap may fill, at most mWords
  std::vector<uint32_t> mGap;
  std::vector<uint32_t> mValue;  // a record's coordinate
  std::vector<uint32_t> mPoint;  // the query point, mWords words per coordinate
};
