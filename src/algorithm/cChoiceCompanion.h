// An inner node's entries as the subtree choice reads them, kept in memory beside the node's cache slot
// (never in the file) so that a choice need not lay them out again: every corner coordinate as one word, in
// the form of cWordBoxes, and for every run of RUN_LENGTH entries the bounds that let a scan pass the whole
// run by. A companion stands for the record of one node at one change stamp of its slot; whoever changes
// the node either changes the companion alike and hands it the slot's new stamp, or lets it be built again.
#pragma once

#include <cstdint>

#include "simd/cPlaneBox.h"

class cChoiceCompanion {
 public:
  static const uint32_t RUN_LENGTH = 16;
  static const uint32_t MAX_DIMENSION = 16;

  // Words of a companion of `dimension` coordinates with room for `capacity` entries.
  static uint64_t WordCount(uint32_t dimension, uint32_t capacity);
  // The companion keeps its corners and bounds in the WordCount words at `words` (not owned), with the
  // divisor of every coordinate's extent in `range` (not owned); it holds no node.
  void Attach(uint32_t* words, uint32_t dimension, uint32_t capacity, const double* range);

  bool IsFor(int32_t index, uint64_t stamp) const { return mIndex >= 0 && mIndex == index && mStamp == stamp; }
  int32_t GetIndex() const { return mIndex; }
  void Drop() { mIndex = -1; }
  bool HasRoomFor(uint32_t count) const { return count <= mCapacity; }
  // The entries of node `index` as its slot holds them at `stamp`; `cornerWord(k, corner, order)` gives
  // coordinate `order` of entry k's low (corner 0) or high (corner 1) corner.
  template <class CornerWord>
  void Build(int32_t index, uint64_t stamp, uint32_t count, CornerWord cornerWord) {
    mCount = count;
    for (uint32_t k = 0; k < count; k++) {
      for (uint32_t d = 0; d < mDimension; d++) {
        mCorners[Word(k, 0, d)] = cornerWord(k, 0, d);
        mCorners[Word(k, 1, d)] = cornerWord(k, 1, d);
      }
    }
    Settle(index, stamp);
  }
  // As Build, from entries that already lie in the word form, 32-bit words at any alignment.
  void Build(int32_t index, uint64_t stamp, uint32_t count, const uint8_t* corners);
  // Entry j's box := (low, high), which holds its box, as its node's was widened; the slot now has `stamp`.
  // The run bounds stay bounds, if looser ones, until the next Build.
  void Widen(uint32_t j, const uint32_t* low, const uint32_t* high, uint64_t stamp);

  uint32_t Count() const { return mCount; }
  uint32_t RunCount() const { return (mCount + RUN_LENGTH - 1) / RUN_LENGTH; }
  // Entries from RunStart(r) to RunEnd(r) - 1 form run r.
  static uint32_t RunStart(uint32_t r) { return r * RUN_LENGTH; }
  uint32_t RunEnd(uint32_t r) const { return r * RUN_LENGTH + RUN_LENGTH < mCount ? r * RUN_LENGTH + RUN_LENGTH : mCount; }
  // The corners in the form of cWordBoxes: entry after entry, its low corner's words, then its high one's.
  const uint8_t* Corners() const { return reinterpret_cast<const uint8_t*>(mCorners); }
  uint32_t Low(uint32_t k, uint32_t d) const { return mCorners[Word(k, 0, d)]; }
  uint32_t High(uint32_t k, uint32_t d) const { return mCorners[Word(k, 1, d)]; }

  // The first entry whose box holds the point of `words` (closed bounds); Count() when none does. DIM, where
  // not 0, is the dimension.
  template <uint32_t DIM = 0>
  uint32_t FirstHolding(const uint32_t* point) const {
#if defined(KELVARA_PLANE_BOX)
    // A plane's run boxes and entries lie in the layout the vector test reads.
    if constexpr (DIM == 2) {
      const cPlaneBox box(point, point);
      for (uint32_t r = 0; r < RunCount(); r++) {
        if (!box.Meets(RunBox(r))) continue;
        for (uint32_t k = RunStart(r); k < RunEnd(r); k++) {
          if (box.Meets(EntryBox(k))) return k;
        }
      }
      return mCount;
    }
#endif
    for (uint32_t r = 0; r < RunCount(); r++) {
      if (!RunMeets<DIM>(r, point, point)) continue;
      for (uint32_t k = RunStart(r); k < RunEnd(r); k++) {
        bool holds = true;
        for (uint32_t d = 0; d < Dimension<DIM>() && holds; d++) holds = Low(k, d) <= point[d] && point[d] <= High(k, d);
        if (holds) return k;
      }
    }
    return mCount;
  }
  uint32_t FirstHolding(const uint32_t* point) const;
  // The box of run r, which every box of its entries lies in, in the form of an entry's corners.
  const uint8_t* RunBox(uint32_t r) const { return reinterpret_cast<const uint8_t*>(BoundsOf(r)); }
  // Entry k's corners: its low corner's words, then its high one's.
  const uint8_t* EntryBox(uint32_t k) const { return reinterpret_cast<const uint8_t*>(mCorners + Word(k, 0, 0)); }
  // Whether the box from `low` to `high` meets the box of run r.
  template <uint32_t DIM = 0>
  bool RunMeets(uint32_t r, const uint32_t* low, const uint32_t* high) const {
    const uint32_t* bounds = BoundsOf(r);
    for (uint32_t d = 0; d < Dimension<DIM>(); d++) {
      if (bounds[LOWEST_LOW * Dimension<DIM>() + d] > high[d] || bounds[HIGHEST_HIGH * Dimension<DIM>() + d] < low[d]) {
        return false;
      }
    }
    return true;
  }
  // A volume no entry of run r grown to hold `point` falls below, measured as cWordBoxes measures one:
  // each factor's extent is at most the entry's, so the rounded product is at most the entry's too. 0 where
  // a grown extent could wrap (a coordinate's whole range of 2^32).
  template <uint32_t DIM = 0>
  double RunVolumeBound(uint32_t r, const uint32_t* point) const {
    const uint32_t* bounds = BoundsOf(r);
    const uint32_t n = Dimension<DIM>();
    double volume = 1.0;
    for (uint32_t d = 0; d < n; d++) {
      const uint32_t t = point[d];
      const uint32_t lowestLow = bounds[LOWEST_LOW * n + d], highestHigh = bounds[HIGHEST_HIGH * n + d];
      const uint32_t lowest = t < lowestLow ? t : lowestLow, highest = t > highestHigh ? t : highestHigh;
      if (highest - lowest == 0xFFFFFFFFu) return 0.0;
      // A grown box reaches from its own low corner to the point, from the point to its own high corner,
      // and over its own extent.
      uint32_t extent = bounds[SMALLEST_EXTENT * n + d];
      const uint32_t highestLow = bounds[HIGHEST_LOW * n + d], lowestHigh = bounds[LOWEST_HIGH * n + d];
      if (t >= highestLow && t - highestLow + 1u > extent) extent = t - highestLow + 1u;
      if (lowestHigh >= t && lowestHigh - t + 1u > extent) extent = lowestHigh - t + 1u;
      volume *= static_cast<double>(extent) / mRange[d];
    }
    return volume;
  }

  uint32_t mLastUse = 0;  // the table's use stamp, for its choice of the companion to build anew

 private:
  // The bounds of a run, each a row of one word per coordinate; the first two rows are the run's box.
  enum eBound { LOWEST_LOW, HIGHEST_HIGH, HIGHEST_LOW, LOWEST_HIGH, SMALLEST_EXTENT, BOUNDS };

  template <uint32_t DIM>
  uint32_t Dimension() const { return DIM != 0 ? DIM : mDimension; }
  uint32_t Word(uint32_t k, uint32_t corner, uint32_t d) const { return (2 * k + corner) * mDimension + d; }
  const uint32_t* BoundsOf(uint32_t r) const { return mBounds + r * BOUNDS * mDimension; }
  uint32_t& Bound(uint32_t r, uint32_t d, eBound bound) { return mBounds[(r * BOUNDS + bound) * mDimension + d]; }
  void Settle(int32_t index, uint64_t stamp);
  void BoundRun(uint32_t r);

  uint32_t* mCorners = nullptr;  // 2 * mDimension * mCapacity words
  uint32_t* mBounds = nullptr;   // BOUNDS words per run and coordinate
  const double* mRange = nullptr;
  uint32_t mDimension = 0;
  uint32_t mCapacity = 0;
  uint32_t mCount = 0;
  int32_t mIndex = -1;  // the node it stands for; -1 for none
  uint64_t mStamp = 0;  // the change stamp of the slot it was made from
};
