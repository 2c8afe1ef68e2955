// The boxes the subtree choice measures: each entry of an inner node enlarged in turn to take a point, against
// every other entry. The choice runs over either kind below and gets the same answers from both.
// cTupleBoxes works on the entries of a node object in any space. cWordBoxes first lays the corners out as
// one word per coordinate, which every coordinate of a space of at most 32 bits fits; its quadratic loop
// then runs over flat words. It also takes its corners from a node record.
#pragma once

#include <cstdint>
#include <cstring>

#include "algorithm/cNodeScratch.h"
#include "common/cHyperRectangle.h"
#include "common/cTuple.h"

template <class TNode>
class cTupleBoxes {
 public:
  cTupleBoxes(const TNode& node, cNodeScratch& scratch)
      : mNode(node), mScratch(scratch), mLow(scratch.ChoiceTuple(0)), mHigh(scratch.ChoiceTuple(1)) {}

  uint32_t Count() const { return mNode.mItemCount; }
  // The candidate := entry j's box grown to hold `point`.
  void Enlarge(uint32_t j, const cTuple& point) {
    mLow = LowOf(j);
    mHigh = HighOf(j);
    point.ExtendMbr(mLow, mHigh);
  }
  bool CandidateMeets(uint32_t k) const { return cHyperRectangle::IsIntersected(mLow, mHigh, LowOf(k), HighOf(k)); }
  double CandidateOverlap(uint32_t k) const {
    return cHyperRectangle::IntersectionVolume(mLow, mHigh, LowOf(k), HighOf(k));
  }
  double CandidateVolume() const { return cHyperRectangle::Volume(mLow, mHigh); }
  // MeasuredVolume(j) := the volume of entry j's box grown to hold `point`, for every entry.
  void MeasureCandidates(const cTuple& point) { mPoint = &point; }
  double MeasuredVolume(uint32_t j) {
    Enlarge(j, *mPoint);
    return CandidateVolume();
  }
  // The candidate becomes the choice, in choice tuples 2 and 3.
  void KeepCandidate() {
    mScratch.ChoiceTuple(2) = mLow;
    mScratch.ChoiceTuple(3) = mHigh;
  }

 private:
  const cTuple& LowOf(uint32_t k) const { return mNode.mItems[k]->GetTuple(); }
  const cTuple& HighOf(uint32_t k) const { return mNode.mItems[k]->GetSecondTuple(); }

  const TNode& mNode;
  cNodeScratch& mScratch;
  cTuple& mLow;
  cTuple& mHigh;
  const cTuple* mPoint = nullptr;  // of MeasureCandidates; measured again at each MeasuredVolume
};

class cWordBoxes {
 public:
  // Words for `count` entries, the candidate and the entries' measured volumes.
  static uint64_t WordCount(uint32_t dimension, uint64_t count) {
    return 2ull * dimension * (count + 1) + VOLUME_WORDS * count;
  }
  // Whether `words` words hold `count` entries of `space` in this form.
  static bool Fits(const cSpaceDescriptor& space, uint32_t count, uint32_t words) {
    for (uint32_t d = 0; d < space.GetDimension(); d++) {
      if (space.GetBitSize(d) > 32) return false;
    }
    return WordCount(space.GetDimension(), count) <= words;
  }

  // Lays out `count` boxes of `space` in `words`, which Fits accepted; `cornerWord(k, corner, order)` gives
  // coordinate `order` of entry k's low (corner 0) or high (corner 1) corner. The boxes are ordered, as
  // every box of a sound node is.
  template <class CornerWord>
  cWordBoxes(cNodeScratch& scratch, const cSpaceDescriptor& space, uint32_t count, uint32_t* words,
             CornerWord cornerWord)
      : cWordBoxes(scratch, space, count, words, reinterpret_cast<const uint8_t*>(words)) {
    for (uint32_t k = 0; k < mCount; k++) {
      uint32_t* corners = words + 2 * mDimension * k;
      for (uint32_t d = 0; d < mDimension; d++) {
        corners[d] = cornerWord(k, 0, d);
        corners[mDimension + d] = cornerWord(k, 1, d);
      }
    }
  }
  // Reads the boxes where they already lie in this form, as 32-bit words at any alignment (the entries of
  // a record of full-word coordinates); `words` then holds the candidate and the volumes only.
  cWordBoxes(cNodeScratch& scratch, const cSpaceDescriptor& space, uint32_t count, uint32_t* words,
             const uint8_t* corners)
      : mScratch(scratch),
        mSpace(space),
        mDimension(space.GetDimension()),
        mCount(count),
        mCorners(corners),
        mCandidate(words + 2 * mDimension * mCount),
        mVolumes(mCandidate + 2 * mDimension) {}

  uint32_t Count() const { return mCount; }
  void Enlarge(uint32_t j, const cTuple& point) {
    const cBitString* coordinates = point.GetCoordinates();
    for (uint32_t d = 0; d < mDimension; d++) {
      const uint32_t t = coordinates[d].GetWord(0);
      const uint32_t low = Low(j, d), high = High(j, d);
      mCandidate[d] = t < low ? t : low;
      mCandidate[mDimension + d] = t > high ? t : high;
    }
  }
  bool CandidateMeets(uint32_t k) const {
    for (uint32_t d = 0; d < mDimension; d++) {
      if (Low(k, d) > mCandidate[mDimension + d] || High(k, d) < mCandidate[d]) return false;
    }
    return true;
  }
  // The terms and their order of cHyperRectangle::IntersectionVolume, so the sums agree to the last bit.
  double CandidateOverlap(uint32_t k) const {
    double volume = 1.0;
    for (uint32_t d = 0; d < mDimension; d++) {
      const uint32_t low1 = mCandidate[d], high1 = mCandidate[mDimension + d];
      const uint32_t low2 = Low(k, d), high2 = High(k, d);
      uint32_t low;
      if (low1 <= low2 && low2 <= high1) {
        low = low2;
      } else if (low2 <= low1 && low1 <= high2) {
        low = low1;
      } else {
        return 0.0;
      }
      volume *= Extent(low, high1 < high2 ? high1 : high2, d);
    }
    return volume;
  }
  double CandidateVolume() const {
    double volume = 1.0;
    for (uint32_t d = 0; d < mDimension; d++) volume *= Extent(mCandidate[d], mCandidate[mDimension + d], d);
    return volume;
  }
  // Every entry's CandidateVolume after Enlarge(j, point), dimension by dimension: each product takes its
  // factors in the same order, so the volumes agree to the last bit.
  void MeasureCandidates(const cTuple& point) {
    const cBitString* coordinates = point.GetCoordinates();
    for (uint32_t k = 0; k < mCount; k++) SetVolume(k, 1.0);
    for (uint32_t d = 0; d < mDimension; d++) {
      const uint32_t t = coordinates[d].GetWord(0);
      const double range = static_cast<double>(mSpace.GetMaxValue(d));
      for (uint32_t k = 0; k < mCount; k++) {
        const uint32_t low = Low(k, d), high = High(k, d);
        const uint32_t extent = (t > high ? t : high) - (t < low ? t : low) + 1u;
        SetVolume(k, MeasuredVolume(k) * (static_cast<double>(extent) / range));
      }
    }
  }
  double MeasuredVolume(uint32_t j) const {
    double volume;
    std::memcpy(&volume, mVolumes + VOLUME_WORDS * j, sizeof volume);
    return volume;
  }
  void KeepCandidate() {
    cTuple& low = mScratch.ChoiceTuple(2);
    cTuple& high = mScratch.ChoiceTuple(3);
    for (uint32_t d = 0; d < mDimension; d++) {
      low.GetValue(d).SetInt(mCandidate[d]);
      high.GetValue(d).SetInt(mCandidate[mDimension + d]);
    }
  }

 private:
  static const uint32_t VOLUME_WORDS = sizeof(double) / sizeof(uint32_t);

  void SetVolume(uint32_t j, double volume) { std::memcpy(mVolumes + VOLUME_WORDS * j, &volume, sizeof volume); }
  // Word `i` of entry k's corners: its low corner's words, then its high corner's.
  uint32_t CornerWord(uint32_t k, uint32_t i) const {
    uint32_t word;
    std::memcpy(&word, mCorners + sizeof word * (2 * mDimension * k + i), sizeof word);
    return word;
  }
  uint32_t Low(uint32_t k, uint32_t d) const { return CornerWord(k, d); }
  uint32_t High(uint32_t k, uint32_t d) const { return CornerWord(k, mDimension + d); }
  double Extent(uint32_t low, uint32_t high, uint32_t order) const {
    return static_cast<double>(high - low + 1u) / static_cast<double>(mSpace.GetMaxValue(order));
  }

  cNodeScratch& mScratch;
  const cSpaceDescriptor& mSpace;
  uint32_t mDimension;
  uint32_t mCount;
  const uint8_t* mCorners;  // the entries' corner words, entry after entry
  uint32_t* mCandidate;     // the enlarged box, low corner then high corner
  uint32_t* mVolumes;       // the measured volumes, a double in every VOLUME_WORDS words
};
