// A node record's items at one byte per coordinate, kept in memory beside a cached slot (never in the file)
// so that a scan tests a few bytes per item and reads the record only for the items that may answer.
// Coordinate d of an item becomes min(255, (c - low_d) >> shift_d), low_d and shift_d fitted to the node's
// box; an inner entry keeps the codes of both corners. A box bound takes the same code, which is monotonic,
// so an item inside (or an entry meeting) a box always has codes within the box's codes: the codes only
// rule items out, and what they let through gets the exact test.
// A node of many items is also cut into groups of items close to each other, each group with its box
// (words and codes), so that a scan tests the groups' codes first and then the codes of only those items
// whose group meets the box. The groups keep their items in an order of their own: the record's order
// where it is spatially tight already (a packed tree's), else a tiling of the node's items (sort-tile-
// recursive over their codes). Whatever the order, the scan hands the items on in the record's order,
// so results come as a whole scan finds them. A sketch describes the record it was built from; the cache
// drops it whenever the slot may change.
#pragma once

#include <cstdint>
#include <cstring>

#include "record/cRecordLayout.h"
#include "simd/cByteRange.h"

class cNodeSketch {
 public:
  static const uint32_t MAX_DIMENSION = 16;
  // Nodes of more items keep one flat run of codes: the tiling sorts through a copy of the order, and a
  // grouped scan marks its items in bitmaps, on the stack.
  static const uint32_t MAX_GROUPED_ITEMS = 8192;

  // Whether nodes of this kind get sketches in this space: every coordinate within a word, at most
  // MAX_DIMENSION of them, and the codes at most a third of the bytes of the items they stand for.
  static bool Fits(const cRecordLayout& layout, bool isLeaf);

  // Whether this sketch was built from the record of node `index` with `count` items.
  bool IsFor(int32_t index, uint32_t count) const { return mIsBuilt && WasNoted(index, count); }
  // Whether the codes describe the record last noted.
  bool IsBuilt() const { return mIsBuilt && mIndex >= 0; }
  // Whether that record was noted (or built) since the sketch was last dropped.
  bool WasNoted(int32_t index, uint32_t count) const { return mIndex >= 0 && mIndex == index && mCount == count; }
  // Notes a scan of the record of node `index` with `count` items, built or not; answers how many scans
  // in a row were noted so (a record noted afresh drops the sketch of another).
  uint32_t Note(int32_t index, uint32_t count) {
    if (WasNoted(index, count)) return mNotes < UINT32_MAX ? ++mNotes : mNotes;
    mIndex = index;
    mCount = count;
    mIsBuilt = false;
    return mNotes = 1;
  }
  void Drop() { mIndex = -1; }
  // The node noted or sketched; -1 for none.
  int32_t GetIndex() const { return mIndex; }
  // Bytes a sketch of a node of `items` items takes, grouped where it may be (codes, groups and the room
  // its scans read beyond them).
  static uint64_t RoomFor(const cRecordLayout& layout, bool isLeaf, uint64_t items);
  // The sketch keeps its codes and groups in the `room` bytes at `codes` (not owned, aligned for words),
  // and holds no node.
  void Attach(uint8_t* codes, uint32_t room) {
    mCodes = codes;
    mRoom = room;
    mIndex = -1;
  }
  // The sketch of the record of node `index` whose `count` items (leaf items when `isLeaf`, else inner
  // entries) start at `items`, a kind that fits, with groups when `grouped` asks for them and the node
  // has enough items; false, leaving no sketch, when it outgrows the room. The scans noted stay.
  bool Build(int32_t index, bool isLeaf, const uint8_t* items, uint32_t count, const cRecordLayout& layout,
             bool grouped);
  // Whether the sketch is built with groups.
  bool IsGrouped() const { return mGroupCount != 0; }

  // The coordinates that share one code in dimension d.
  uint32_t GetCellWidth(uint32_t d) const { return 1u << mShift[d]; }

  // Calls visit(i, certain) for every item i whose codes do not rule it out of the ordered box of `corners`
  // (a leaf's point inside it, an inner entry's box meeting it), in item order; `certain` is true when
  // a box that holds the item (the node's, or its group's) lies inside the query box, so the item answers.
  // Stops, answering false, when `visit` does. Corners are a form of cWordCorners (cRecordCorners.h).
  template <class Corners, class Visit>
  bool ForEachCandidate(const Corners& corners, Visit visit) const;

  // The groups, for searches that rank them (nearest first, say): 0 when the node is not grouped. Group g
  // holds GetGroupSize(g) items, whose indices in the record are GetGroupItems(g)[0 ..], and its box (the
  // least box that holds its points, or its entries' boxes) has the corners GetGroupLow(g) and
  // GetGroupHigh(g), one word per dimension. Valid while the sketch is.
  uint32_t GetGroupCount() const { return mGroupCount; }
  uint32_t GetGroupSize(uint32_t g) const {
    const uint32_t first = g << mLog2GroupItems;
    return mCount - first < (1u << mLog2GroupItems) ? mCount - first : 1u << mLog2GroupItems;
  }
  const uint16_t* GetGroupItems(uint32_t g) const { return mOrder + (g << mLog2GroupItems); }
  const uint32_t* GetGroupLow(uint32_t g) const { return mGroupWords + 2 * g * mDimension; }
  const uint32_t* GetGroupHigh(uint32_t g) const { return mGroupWords + (2 * g + 1) * mDimension; }

 private:
  static uint32_t Log2Stride(uint32_t dimension, bool isLeaf);
  // log2 of the items of a group of nodes of this kind (a group's codes fill one cByteRange step); 0 for
  // a kind whose nodes keep no groups.
  static uint32_t Log2GroupItems(uint32_t dimension, bool isLeaf);
  // Where the parts of a sketch of `items` items lie in its room: order, group codes, group words, end.
  struct cParts {
    uint64_t mOrder, mGroupCodes, mGroupWords, mEnd;
    uint32_t mGroups;
  };
  static cParts Layout(const cRecordLayout& layout, bool isLeaf, uint64_t items, bool grouped);
  // The code of bound `word` in dimension d.
  uint8_t Code(uint32_t word, uint32_t d) const {
    if (word <= mLow[d]) return 0;
    const uint32_t code = (word - mLow[d]) >> mShift[d];
    return static_cast<uint8_t>(code < 255 ? code : 255);
  }
  // The byte ranges that codes at 2^LOG2_STRIDE bytes an item must lie in for the box whose corners have
  // the codes `low` and `high`: a point's codes (`isPoint`) inside them, or an entry's (its high corner's
  // codes at half of the stride) meeting them.
  template <uint32_t LOG2_STRIDE>
  void SetRange(const uint8_t* low, const uint8_t* high, bool isPoint, cByteRange& range) const;
  // mOrder := the groups' order of the items, from their codes in item order: the record's order where its
  // groups are tight already, else a tiling.
  void OrderItems();
  // Group g's codes lie strictly inside the box codes `lowCodes` and `highCodes`, so its items lie inside the
  // box: a code above (below) a bound's code stands for a coordinate above (below) the bound.
  bool IsGroupInside(uint32_t g, const uint8_t* lowCodes, const uint8_t* highCodes) const {
    const uint32_t groupStride = 2u << mLog2GroupHalf;
    const uint8_t* codes = mGroupCodes + g * groupStride;
    bool inside = true;
    for (uint32_t d = 0; d < mDimension; d++) {
      inside = inside && codes[d] > lowCodes[d] && codes[groupStride / 2 + d] < highCodes[d];
    }
    return inside;
  }
  // The candidates' visits, at 2^LOG2_STRIDE code bytes per item, for the box whose corners have the codes
  // `lowCodes` and `highCodes`.
  template <uint32_t LOG2_STRIDE, class Visit>
  bool Scan(const uint8_t* lowCodes, const uint8_t* highCodes, Visit& visit) const;
  template <uint32_t LOG2_STRIDE, class Visit>
  bool ScanGroups(const uint8_t* lowCodes, const uint8_t* highCodes, Visit& visit) const;
  // Calls mark(g, bits) for every group g whose codes meet the box, with bits: bit k set when its item k's
  // codes do, or ~0 when the group lies inside the box; stops, answering false, when `mark` does.
  template <uint32_t LOG2_STRIDE, class Mark>
  bool ForEachGroupMeeting(const uint8_t* lowCodes, const uint8_t* highCodes, Mark mark) const;

  int32_t mIndex = -1;    // the node noted or sketched; -1 for none
  bool mIsBuilt = false;  // the codes describe it
  uint32_t mNotes = 0;    // times the node was noted since its slot last changed
  uint32_t mCount = 0;    // its items
  uint32_t mDimension = 0;
  uint32_t mLog2Stride = 0;  // code bytes per item: 2^mLog2Stride
  bool mIsLeaf = false;
  uint32_t mLow[MAX_DIMENSION];  // the node's box: the least low corner and the greatest high corner
  uint32_t mHigh[MAX_DIMENSION];
  uint8_t mShift[MAX_DIMENSION];    // of each dimension's codes: (mHigh - mLow) >> shift fits a byte
  uint8_t* mCodes = nullptr;        // item after item in the groups' order, read cByteRange::STEP bytes at a time
  uint32_t mRoom = 0;               // bytes at mCodes
  uint32_t mGroupCount = 0;         // 0: the codes come in item order, ungrouped
  uint32_t mLog2GroupItems = 0;     // items of every group but the last: 2^mLog2GroupItems
  uint32_t mLog2GroupHalf = 0;      // bytes of a group's low corner codes: 2^mLog2GroupHalf
  bool mIsPermuted = false;         // the groups' order differs from the record's
  uint16_t* mOrder = nullptr;       // the record index of the item at each place of the groups' order
  uint8_t* mGroupCodes = nullptr;   // each group's box as an inner entry's codes
  uint32_t* mGroupWords = nullptr;  // each group's low corner, then its high corner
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
  uint8_t lowCodes[MAX_DIMENSION], highCodes[MAX_DIMENSION];
  for (uint32_t d = 0; d < mDimension; d++) {
    lowCodes[d] = Code(low[d], d);
    highCodes[d] = Code(high[d], d);
  }
  switch (mLog2Stride) {
    case 0:
      return mGroupCount != 0 ? ScanGroups<0>(lowCodes, highCodes, visit) : Scan<0>(lowCodes, highCodes, visit);
    case 1:
      return mGroupCount != 0 ? ScanGroups<1>(lowCodes, highCodes, visit) : Scan<1>(lowCodes, highCodes, visit);
    case 2:
      return mGroupCount != 0 ? ScanGroups<2>(lowCodes, highCodes, visit) : Scan<2>(lowCodes, highCodes, visit);
    case 3:
      return mGroupCount != 0 ? ScanGroups<3>(lowCodes, highCodes, visit) : Scan<3>(lowCodes, highCodes, visit);
    case 4:
      return Scan<4>(lowCodes, highCodes, visit);
    default:
      return Scan<5>(lowCodes, highCodes, visit);
  }
}

template <uint32_t LOG2_STRIDE>
void cNodeSketch::SetRange(const uint8_t* low, const uint8_t* high, bool isPoint, cByteRange& range) const {
  // One item's ranges at the front, padding taking every byte; then repeated along the pattern.
  constexpr uint32_t STRIDE = 1u << LOG2_STRIDE;
  uint8_t from[cByteRange::PATTERN] = {};
  uint8_t to[cByteRange::PATTERN];
  std::memset(to, 255, sizeof to);
  for (uint32_t d = 0; d < mDimension; d++) {
    if (isPoint) {
      from[d] = low[d];
      to[d] = high[d];
    } else {
      to[d] = high[d];                // an entry's low corner at most the box's high one
      from[STRIDE / 2 + d] = low[d];  // its high corner at least the box's low one
    }
  }
  uint64_t fromWords[cByteRange::PATTERN_WORDS], toWords[cByteRange::PATTERN_WORDS];
  std::memcpy(fromWords, from, sizeof fromWords);
  std::memcpy(toWords, to, sizeof toWords);
  if constexpr (STRIDE < sizeof(uint64_t)) {
    // A product spreads a stride's bytes along the word: one bit at the start of every stride.
    constexpr uint64_t kSpread = ~uint64_t{0} / ((uint64_t{1} << (8 * STRIDE)) - 1);
    constexpr uint64_t kStride = (uint64_t{1} << (8 * STRIDE)) - 1;
    for (uint64_t* words : {fromWords, toWords}) {
      const uint64_t spread = (words[0] & kStride) * kSpread;
      for (uint32_t w = 0; w < cByteRange::PATTERN_WORDS; w++) words[w] = spread;
    }
  } else {
    constexpr uint32_t UNIT = STRIDE / sizeof(uint64_t);  // words that repeat
    for (uint32_t w = UNIT; w < cByteRange::PATTERN_WORDS; w++) {
      fromWords[w] = fromWords[w - UNIT];
      toWords[w] = toWords[w - UNIT];
    }
  }
  range.Set(fromWords, toWords);
}

template <uint32_t LOG2_STRIDE, class Visit>
bool cNodeSketch::Scan(const uint8_t* lowCodes, const uint8_t* highCodes, Visit& visit) const {
  cByteRange range;
  SetRange<LOG2_STRIDE>(lowCodes, highCodes, mIsLeaf, range);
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

template <uint32_t LOG2_STRIDE, class Mark>
bool cNodeSketch::ForEachGroupMeeting(const uint8_t* lowCodes, const uint8_t* highCodes, Mark mark) const {
  // A group's codes are an inner entry's, so an inner sketch tests them with the range of its items.
  constexpr uint32_t LOG2_GROUP_STRIDE = LOG2_STRIDE + 1;
  cByteRange range, leafGroups;
  SetRange<LOG2_STRIDE>(lowCodes, highCodes, mIsLeaf, range);
  const cByteRange* groups = &range;
  const uint32_t log2GroupStride = mIsLeaf ? LOG2_GROUP_STRIDE : LOG2_STRIDE;
  if (mIsLeaf) {
    SetRange<LOG2_GROUP_STRIDE>(lowCodes, highCodes, false, leafGroups);
    groups = &leafGroups;
  }
  // Only a box at least three cells wide in every dimension may hold a group strictly inside.
  bool mayContain = true;
  for (uint32_t d = 0; d < mDimension; d++) mayContain = mayContain && highCodes[d] >= lowCodes[d] + 2;
  const uint32_t groupsPerStep = cByteRange::STEP >> log2GroupStride;
  const uint8_t* codes = mGroupCodes;
  for (uint32_t first = 0; first < mGroupCount; first += groupsPerStep, codes += cByteRange::STEP) {
    const uint64_t bytes = groups->Mask(codes);
    uint64_t mask =
        mIsLeaf ? cByteRange::WholeGroups<LOG2_GROUP_STRIDE>(bytes) : cByteRange::WholeGroups<LOG2_STRIDE>(bytes);
    const uint32_t left = mGroupCount - first;
    if (left < groupsPerStep) mask &= (uint64_t{1} << (left << log2GroupStride)) - 1;
    for (; mask != 0; mask &= mask - 1) {
      const uint32_t g = first + (static_cast<uint32_t>(__builtin_ctzll(mask)) >> log2GroupStride);
      if (mayContain && IsGroupInside(g, lowCodes, highCodes)) {
        if (!mark(g, ~uint64_t{0})) return false;
        continue;
      }
      uint64_t items = cByteRange::WholeGroups<LOG2_STRIDE>(range.Mask(mCodes + g * cByteRange::STEP));
      const uint32_t size = GetGroupSize(g);
      if (size < (1u << mLog2GroupItems)) items &= (uint64_t{1} << (size << LOG2_STRIDE)) - 1;
      // Bit k of the item mask sits at k << LOG2_STRIDE; close the gaps.
      uint64_t bits = 0;
      for (; items != 0; items &= items - 1) bits |= uint64_t{1} << (__builtin_ctzll(items) >> LOG2_STRIDE);
      if (bits != 0 && !mark(g, bits)) return false;
    }
  }
  return true;
}

template <uint32_t LOG2_STRIDE, class Visit>
bool cNodeSketch::ScanGroups(const uint8_t* lowCodes, const uint8_t* highCodes, Visit& visit) const {
  if (!mIsPermuted) {
    return ForEachGroupMeeting<LOG2_STRIDE>(lowCodes, highCodes, [&](uint32_t g, uint64_t bits) {
      const uint32_t first = g << mLog2GroupItems;
      if (bits == ~uint64_t{0}) {
        for (uint32_t k = 0, size = GetGroupSize(g); k < size; k++) {
          if (!visit(first + k, true)) return false;
        }
        return true;
      }
      for (; bits != 0; bits &= bits - 1) {
        if (!visit(first + static_cast<uint32_t>(__builtin_ctzll(bits)), false)) return false;
      }
      return true;
    });
  }
  // The groups meet the box in their order; bitmaps put the items found back into the record's.
  const uint32_t words = (mCount + 63) / 64;
  uint64_t found[MAX_GROUPED_ITEMS / 64];
  uint64_t sure[MAX_GROUPED_ITEMS / 64];
  for (uint32_t w = 0; w < words; w++) found[w] = sure[w] = 0;
  ForEachGroupMeeting<LOG2_STRIDE>(lowCodes, highCodes, [&](uint32_t g, uint64_t bits) {
    const uint16_t* items = GetGroupItems(g);
    if (bits == ~uint64_t{0}) {
      for (uint32_t k = 0, size = GetGroupSize(g); k < size; k++) {
        found[items[k] / 64] |= uint64_t{1} << (items[k] % 64);
        sure[items[k] / 64] |= uint64_t{1} << (items[k] % 64);
      }
      return true;
    }
    for (; bits != 0; bits &= bits - 1) {
      const uint16_t i = items[__builtin_ctzll(bits)];
      found[i / 64] |= uint64_t{1} << (i % 64);
    }
    return true;
  });
  for (uint32_t w = 0; w < words; w++) {
    for (uint64_t bits = found[w]; bits != 0; bits &= bits - 1) {
      const uint32_t b = static_cast<uint32_t>(__builtin_ctzll(bits));
      if (!visit(w * 64 + b, (sure[w] >> b & 1) != 0)) return false;
    }
  }
  return true;
}
