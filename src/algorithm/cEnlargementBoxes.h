// The boxes the subtree choice measures: each entry of an inner node enlarged in turn to take a point, against
// every other entry. The choice runs over either kind below and gets the same answers from both.
// cTupleBoxes works on the entries of a node object in any space. cWordBoxes first lays the corners out as
// one word per coordinate, which every coordinate of a space of at most 32 bits fits (and at most 16
// coordinates); its quadratic loop then runs over flat words. It also takes its corners from a node record.
#pragma once

#include <cstdint>
#include <cstring>

#include "algorithm/cCandidateOrder.h"
#include "algorithm/cNodeScratch.h"
#include "common/cHyperRectangle.h"
#include "common/cTuple.h"
#include "simd/cPlaneBox.h"
#include "simd/cPlaneVolume.h"

// Calls visit(k) for every entry k other than j that the candidate of `boxes` (entry j enlarged) meets, in
// entry order, until visit answers false; answers whether it went through them all.
template <class TBoxes, class Visit>
bool ForEachOtherEntryMet(const TBoxes& boxes, uint32_t j, Visit& visit) {
  for (uint32_t k = 0; k < boxes.Count(); k++) {
    if (k != j && boxes.CandidateMeets(k) && !visit(k)) return false;
  }
  return true;
}

template <class TNode>
class cTupleBoxes {
 public:
  static const uint32_t FREE_TRIALS = 32;  // candidates the choice tries before its full search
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
  template <class Visit>
  bool ForEachOtherMet(uint32_t j, Visit visit) const {
    return ForEachOtherEntryMet(*this, j, visit);
  }
  // The entries by their enlarged volumes below `bound` (cCandidateOrder).
  cCandidateOrder<cTupleBoxes> Order(const cTuple& point, double bound) { return MeasuredOrder(*this, point, bound); }
  // MeasuredVolume(j) := the volume of entry j's box grown to hold `point`, for every entry, each handed
  // to offer(j, volume) in entry order.
  template <class Offer>
  void MeasureCandidates(const cTuple& point, Offer offer) {
    mPoint = &point;
    for (uint32_t j = 0; j < Count(); j++) offer(j, MeasuredVolume(j));
  }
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

// A DIM other than 0 fixes the dimension, so that the compiler unrolls the coordinate loops of the
// commonest spaces; WithWordBoxes picks it.
template <uint32_t DIM = 0>
class cWordBoxes {
 public:
  static const uint32_t FREE_TRIALS = 32;  // candidates the choice tries before its full search
  static const uint32_t MAX_DIMENSION = 16;

  // Words for the corners of `count` entries and their measured volumes.
  static uint64_t WordCount(uint32_t dimension, uint64_t count) { return (2ull * dimension + VOLUME_WORDS) * count; }
  // Whether `words` words hold `count` entries of `space` in this form.
  static bool Fits(const cSpaceDescriptor& space, uint32_t count, uint32_t words) {
    if (space.GetDimension() > MAX_DIMENSION) return false;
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
      uint32_t* corners = words + 2 * Dimension() * k;
      for (uint32_t d = 0; d < Dimension(); d++) {
        corners[d] = cornerWord(k, 0, d);
        corners[Dimension() + d] = cornerWord(k, 1, d);
      }
    }
  }
  // Reads the boxes where they already lie in this form, as 32-bit words at any alignment (the entries of
  // a record of full-word coordinates); `words` then holds the volumes only.
  cWordBoxes(cNodeScratch& scratch, const cSpaceDescriptor& space, uint32_t count, uint32_t* words,
             const uint8_t* corners)
      : mScratch(scratch),
        mDimension(space.GetDimension()),
        mCount(count),
        mCorners(corners),
        mVolumes(words + 2 * Dimension() * mCount) {
    for (uint32_t d = 0; d < Dimension(); d++) mRange[d] = static_cast<double>(space.GetMaxValue(d));
  }

  uint32_t Count() const { return mCount; }
  void Enlarge(uint32_t j, const cTuple& point) {
    const cBitString* coordinates = point.GetCoordinates();
    for (uint32_t d = 0; d < Dimension(); d++) {
      const uint32_t t = coordinates[d].GetWord(0);
      const uint32_t low = Low(j, d), high = High(j, d);
      mCandidate[d] = t < low ? t : low;
      mCandidate[MAX_DIMENSION + d] = t > high ? t : high;
    }
#if defined(KELVARA_PLANE_BOX)
    if constexpr (DIM == 2) mPlane = cPlaneBox(mCandidate, mCandidate + MAX_DIMENSION);
#endif
  }
  bool CandidateMeets(uint32_t k) const { return CandidateMeetsBox(CornersOf(k)); }
  // Whether the candidate meets the box of the corner words at `corners`, low corner first, as an entry's.
  bool CandidateMeetsBox(const uint8_t* corners) const {
#if defined(KELVARA_PLANE_BOX)
    // A plane box's four words are a record in the layout the vector test reads.
    if constexpr (DIM == 2) return mPlane.Meets(corners);
#endif
    for (uint32_t d = 0; d < Dimension(); d++) {
      if (WordAt(corners, d) > CandidateHigh(d) || WordAt(corners, Dimension() + d) < CandidateLow(d)) return false;
    }
    return true;
  }
  // The overlap of the candidate with entry k, which it meets. Where two boxes meet, the candidate's
  // being ordered makes cHyperRectangle::IntersectionVolume start each extent at the higher low corner:
  // the same terms in the same order, so the sums agree to the last bit.
  double CandidateOverlap(uint32_t k) const {
    double volume = 1.0;
    for (uint32_t d = 0; d < Dimension(); d++) {
      const uint32_t low = CandidateLow(d) > Low(k, d) ? CandidateLow(d) : Low(k, d);
      const uint32_t high = CandidateHigh(d) < High(k, d) ? CandidateHigh(d) : High(k, d);
      volume *= Extent(low, high, d);
    }
    return volume;
  }
  double CandidateVolume() const {
    double volume = 1.0;
    for (uint32_t d = 0; d < Dimension(); d++) volume *= Extent(CandidateLow(d), CandidateHigh(d), d);
    return volume;
  }
  template <class Visit>
  bool ForEachOtherMet(uint32_t j, Visit visit) const {
    return ForEachOtherEntryMet(*this, j, visit);
  }
  // The entries by their enlarged volumes below `bound` (cCandidateOrder).
  cCandidateOrder<cWordBoxes> Order(const cTuple& point, double bound) { return MeasuredOrder(*this, point, bound); }
  // Every entry's CandidateVolume after Enlarge(j, point), each handed to offer(j, volume) in entry order.
  template <class Offer>
  void MeasureCandidates(const cTuple& point, Offer offer) {
    uint32_t t[MAX_DIMENSION];
    WordsOf(point, t);
    MeasureRange(t, 0, mCount, offer);
  }
  double MeasuredVolume(uint32_t j) const {
    double volume;
    std::memcpy(&volume, mVolumes + VOLUME_WORDS * j, sizeof volume);
    return volume;
  }
  void KeepCandidate() {
    cTuple& low = mScratch.ChoiceTuple(2);
    cTuple& high = mScratch.ChoiceTuple(3);
    for (uint32_t d = 0; d < Dimension(); d++) {
      low.GetValue(d).SetInt(CandidateLow(d));
      high.GetValue(d).SetInt(CandidateHigh(d));
    }
  }

 protected:
  static const uint32_t VOLUME_WORDS = sizeof(double) / sizeof(uint32_t);

  // The coordinate words of `point` into `t`.
  void WordsOf(const cTuple& point, uint32_t* t) const {
    const cBitString* coordinates = point.GetCoordinates();
    for (uint32_t d = 0; d < Dimension(); d++) t[d] = coordinates[d].GetWord(0);
  }
  // MeasuredVolume(k) := CandidateVolume after Enlarge(k) to the point of words `t`, for the entries from
  // `first` to `end` - 1, each handed to offer(k, volume) in entry order: each product takes its factors in
  // the same order, so the volumes agree to the last bit.
  template <class Offer>
  void MeasureRange(const uint32_t* t, uint32_t first, uint32_t end, Offer offer) {
#if defined(KELVARA_PLANE_VOLUME)
    if constexpr (DIM == 2) {
      const cPlaneVolume plane(t, mRange);
      for (uint32_t k = first; k < end; k++) {
        const double volume = plane.Of(CornersOf(k));
        SetVolume(k, volume);
        offer(k, volume);
      }
      return;
    }
#endif
    for (uint32_t k = first; k < end; k++) {
      double volume = 1.0;
      for (uint32_t d = 0; d < Dimension(); d++) {
        const uint32_t low = Low(k, d), high = High(k, d);
        volume *= Extent(t[d] < low ? t[d] : low, t[d] > high ? t[d] : high, d);
      }
      SetVolume(k, volume);
      offer(k, volume);
    }
  }
  uint32_t Dimension() const { return DIM != 0 ? DIM : mDimension; }
  void SetVolume(uint32_t j, double volume) { std::memcpy(mVolumes + VOLUME_WORDS * j, &volume, sizeof volume); }
  // Entry k's corner words: its low corner's, then its high corner's.
  const uint8_t* CornersOf(uint32_t k) const { return mCorners + sizeof(uint32_t) * 2 * Dimension() * k; }
  static uint32_t WordAt(const uint8_t* corners, uint32_t i) {
    uint32_t word;
    std::memcpy(&word, corners + sizeof word * i, sizeof word);
    return word;
  }
  uint32_t CornerWord(uint32_t k, uint32_t i) const { return WordAt(CornersOf(k), i); }
  uint32_t Low(uint32_t k, uint32_t d) const { return CornerWord(k, d); }
  uint32_t High(uint32_t k, uint32_t d) const { return CornerWord(k, Dimension() + d); }
  uint32_t CandidateLow(uint32_t d) const { return mCandidate[d]; }
  uint32_t CandidateHigh(uint32_t d) const { return mCandidate[MAX_DIMENSION + d]; }
  // Truncated to 32 bits, as cHyperRectangle's extent is.
  double Extent(uint32_t low, uint32_t high, uint32_t order) const {
    return static_cast<double>(high - low + 1u) / mRange[order];
  }

  cNodeScratch& mScratch;
  uint32_t mDimension;
  uint32_t mCount;
  const uint8_t* mCorners;  // the entries' corner words, entry after entry
  uint32_t* mVolumes;       // the measured volumes, a double in every VOLUME_WORDS words
  uint32_t mCandidate[2 * MAX_DIMENSION] = {};  // the enlarged box: low corner, high one from MAX_DIMENSION
  double mRange[MAX_DIMENSION];            // the divisor of every coordinate's extent
#if defined(KELVARA_PLANE_BOX)
  cPlaneBox mPlane{mCandidate, mCandidate + MAX_DIMENSION};  // the candidate of a plane, once Enlarge made it
#endif
};

// Calls visit(boxes) with TBoxes<DIM> of `space` built from `arguments` (those of a constructor after the
// space), of a fixed DIM where the space has two, three or four coordinates (0, the general form, otherwise).
template <template <uint32_t> class TBoxes, class Visit, class... Arguments>
void WithBoxesOfDimension(cNodeScratch& scratch, const cSpaceDescriptor& space, uint32_t count, uint32_t* words,
                          Visit& visit, const Arguments&... arguments) {
  switch (space.GetDimension()) {
    case 2: {
      TBoxes<2> boxes(scratch, space, count, words, arguments...);
      return visit(boxes);
    }
    case 3: {
      TBoxes<3> boxes(scratch, space, count, words, arguments...);
      return visit(boxes);
    }
    case 4: {
      TBoxes<4> boxes(scratch, space, count, words, arguments...);
      return visit(boxes);
    }
    default: {
      TBoxes<0> boxes(scratch, space, count, words, arguments...);
      return visit(boxes);
    }
  }
}

// WithBoxesOfDimension for cWordBoxes.
template <class Visit, class... Arguments>
void WithWordBoxes(cNodeScratch& scratch, const cSpaceDescriptor& space, uint32_t count, uint32_t* words,
                   Visit& visit, const Arguments&... arguments) {
  WithBoxesOfDimension<cWordBoxes>(scratch, space, count, words, visit, arguments...);
}
