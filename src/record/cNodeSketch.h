// A node record's items at one byte per coordinate, kept in memory beside a cached slot (never in the file)
// so that a scan tests a few bytes per item and reads the record only for the items that may answer.
// Coordinate d of an item becomes min(255, (c - low_d) >> shift_d), low_d and shift_d fitted to the node's
// box; an inner entry keeps the codes of both corners. A box bound takes the same code, which is monotonic,
// so an item inside (or an entry meeting) a box always has codes within the box's codes: the codes only
// rule items out, and what they let through gets the exact test. The codes come in item order, so the
// items that pass come in the order a whole scan finds them. A sketch describes the record it was built
// from; the cache drops it whenever the slot may change.
#pragma once

#include <cstdint>

#include "record/cRecordLayout.h"
#include "simd/cByteRange.h"

class cNodeSketch {
 public:
  static const uint32_t MAX_DIMENSION = 16;

  // Whether nodes of this kind get sketches in this space: every coordinate within a word, at most
  // MAX_DIMENSION of them, and the codes at most a third of the bytes of the items they stand for.
  static bool Fits(const cRecordLayout& layout, bool isLeaf);

  // Whether this sketch was built from the record of node `index` with `count` items.
  bool IsFor(int32_t index, uint32_t count) const { return mIsBuilt && WasNoted(index, count); }
  // Whether that record was noted (or built) since the sketch was last dropped.
  bool WasNoted(int32_t index, uint32_t count) const { return mIndex >= 0 && mIndex == index && mCount == count; }
  // Notes the record of node `index` with `count` items without building its sketch; answers how many
  // times in a row it was noted so.
  uint32_t Note(int32_t index, uint32_t count) {
    mNotes = WasNoted(index, count) && !mIsBuilt ? mNotes + 1 : 1;
    mIndex = index;
    mCount = count;
    mIsBuilt = false;
    return mNotes;
  }
  void Drop() { mIndex = -1; }
  // The node noted or sketched; -1 for none.
  int32_t GetIndex() const { return mIndex; }
  // Bytes of codes a sketch of a node of `items` items takes, with the room its scans read beyond them.
  static uint64_t RoomFor(const cRecordLayout& layout, bool isLeaf, uint64_t items);
  // The sketch keeps its codes in the `room` bytes at `codes` (not owned), and holds no node.
  void Attach(uint8_t* codes, uint32_t room) {
    mCodes = codes;
    mRoom = room;
    mIndex = -1;
  }
  // The sketch of the record of node `index` whose `count` items (leaf items when `isLeaf`, else inner
  // entries) start at `items`, a kind that fits; false, leaving no sketch, when its codes outgrow the room.
  bool Build(int32_t index, bool isLeaf, const uint8_t* items, uint32_t count, const cRecordLayout& layout);

  // The coordinates that share one code in dimension d.
  uint32_t GetCellWidth(uint32_t d) const { return 1u << mShift[d]; }

  // Calls visit(i, certain) for every item i whose codes do not rule it out of the ordered box of `corners`
  // (a leaf's point inside it, an inner entry's box meeting it), in item order; `certain` is true when
  // the node's box lies inside the query box, so every item answers. Stops, answering false, when
  // `visit` does. Corners are a form of cWordCorners (cRecordCorners.h).
  template <class Corners, class Visit>
  bool ForEachCandidate(const Corners& corners, Visit visit) const;

 private:
  static uint32_t Log2Stride(uint32_t dimension, bool isLeaf);
  // The code of bound `word` in dimension d.
  uint8_t Code(uint32_t word, uint32_t d) const {
    if (word <= mLow[d]) return 0;
    const uint32_t code = (word - mLow[d]) >> mShift[d];
    return static_cast<uint8_t>(code < 255 ? code : 255);
  }
  // The byte ranges an item's codes must lie in for the box from `low` to `high`.
  void SetRange(const uint32_t* low, const uint32_t* high, cByteRange& range) const;
  // Repeats the first 2^log2Stride bytes of the pattern along the rest.
  static void Repeat(uint8_t* pattern, uint32_t log2Stride);
  // The candidates' visits, at 2^LOG2_STRIDE code bytes per item.
  template <uint32_t LOG2_STRIDE, class Visit>
  bool Scan(const cByteRange& range, Visit& visit) const;

  int32_t mIndex = -1;  // the node noted or sketched; -1 for none
  bool mIsBuilt = false;  // the codes describe it
  uint32_t mNotes = 0;    // times the node was noted since its slot last changed
  uint32_t mCount = 0;  // its items
  uint32_t mDimension = 0;
  uint32_t mLog2Stride = 0;  // code bytes per item: 2^mLog2Stride
  bool mIsLeaf = false;
  uint32_t mLow[MAX_DIMENSION];   // the node's box: the least low corner and the greatest high corner
  uint32_t mHigh[MAX_DIMENSION];
  uint8_t mShift[MAX_DIMENSION];  // of each dimension's codes: (mHigh - mLow) >> shift fits a byte
  uint8_t* mCodes = nullptr;  // item after item, read cByteRange::STEP bytes at a time
  uint32_t mRoom = 0;         // bytes at mCodes
};

template <class Corners, class Visit>
bool cNodeSketch::ForEachCandidate(const Corners& corners, Visit visit) const {
  const uint32_t* low = corners.GetLowWords();
  const uint32_t* high = corners.GetHighWords();
  bool contains = true;
  for (uint32_t d = 0; d < mDimension; d++) {
    if (low[d] > mHigh[d] || high[d] < mLow[d]) return true;
    contains = contains && low[d] <= mLow[d] && high[d] >= mHigh[d];
  }
  if (contains) {
    for (uint32_t i = 0; i < mCount; i++) {
      if (!visit(i, true)) return false;
    }
    return true;
  }
  cByteRange range;
  SetRange(low, high, range);
  switch (mLog2Stride) {
    case 0:
      return Scan<0>(range, visit);
    case 1:
      return Scan<1>(range, visit);
    case 2:
      return Scan<2>(range, visit);
    case 3:
      return Scan<3>(range, visit);
    case 4:
      return Scan<4>(range, visit);
    default:
      return Scan<5>(range, visit);
  }
}

template <uint32_t LOG2_STRIDE, class Visit>
bool cNodeSketch::Scan(const cByteRange& range, Visit& visit) const {
  const uint32_t perStep = cByteRange::STEP >> LOG2_STRIDE;
  const uint8_t* codes = mCodes;
  for (uint32_t first = 0; first < mCount; first += perStep, codes += cByteRange::STEP) {
    uint64_t mask = cByteRange::WholeGroups<LOG2_STRIDE>(range.Mask(codes));
    const uint32_t left = mCount - first;
    if (left < perStep) mask &= (uint64_t{1} << (left << LOG2_STRIDE)) - 1;
    for (; mask != 0; mask &= mask - 1) {
      const uint32_t i = first + (static_cast<uint32_t>(__builtin_ctzll(mask)) >> LOG2_STRIDE);
      if (!visit(i, false)) return false;
    }
  }
  return true;
}
