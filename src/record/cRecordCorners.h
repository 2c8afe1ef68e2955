// A box (or a point: both corners the same) as the node record loops compare record coordinates with it.
// cTupleCorners compares any width coordinate by coordinate; cWordCorners holds the corners' words and the
// coordinate places of a narrow space of few dimensions, so its loops touch nothing but the record. Its
// loads take no branch: with FULL_WORDS every coordinate record is a whole word, and otherwise a word is
// loaded and masked to the coordinate's bytes (records keep READ_SLACK readable bytes behind them).
// Holds(tuple) tells whether the point record at `tuple` lies in the box, Meets(low, high) whether the box
// records at `low` and `high` meet it, and, for a point (both corners the same), IsWithin(low, high)
// whether it lies in those box records. Every box is ordered; bounds are closed. Where the processor has
// SSE2, cPlaneCorners tests a plane's entries and points in vector registers, and cNarrowCorners those of
// three or four coordinates of one length.
#pragma once

#include <cstdint>
#include <cstring>

#include "simd/cNarrowBox.h"
#include "simd/cPlaneBox.h"
#include "record/cRecordLayout.h"
#include "common/cTuple.h"

class cTupleCorners {
 public:
  static constexpr bool HAS_WORDS = false;  // the corners are cBitStrings, of any width

  cTupleCorners(const cRecordLayout& layout, const cTuple& low, const cTuple& high)
      : mLayout(layout), mLow(low.GetCoordinates()), mHigh(high.GetCoordinates()) {}

  uint32_t GetDimension() const { return mLayout.GetDimension(); }
  bool Holds(const uint8_t* tuple) const {
    for (uint32_t d = 0; d < GetDimension(); d++) {
      if (CompareLow(tuple, d) < 0 || CompareHigh(tuple, d) > 0) return false;
    }
    return true;
  }
  // cHyperRectangle::IsIntersected: the box's low corner above the record's high one, or its high corner
  // below the record's low one, parts them.
  bool Meets(const uint8_t* low, const uint8_t* high) const {
    for (uint32_t d = 0; d < GetDimension(); d++) {
      if (CompareLow(high, d) < 0 || CompareHigh(low, d) > 0) return false;
    }
    return true;
  }
  bool IsWithin(const uint8_t* low, const uint8_t* high) const {
    for (uint32_t d = 0; d < GetDimension(); d++) {
      if (CompareLow(low, d) > 0 || CompareLow(high, d) < 0) return false;
    }
    return true;
  }

 private:
  // 1, 0 or -1 as coordinate `order` of the tuple record at `tuple` compares with the low (high) corner.
  int CompareLow(const uint8_t* tuple, uint32_t order) const {
    return cRecordLayout::Compare(tuple + mLayout.GetOffset(order), mLayout.GetLength(order), mLow[order]);
  }
  int CompareHigh(const uint8_t* tuple, uint32_t order) const {
    return cRecordLayout::Compare(tuple + mLayout.GetOffset(order), mLayout.GetLength(order), mHigh[order]);
  }

  const cRecordLayout& mLayout;
  const cBitString* mLow;
  const cBitString* mHigh;
};

// A DIM other than 0 fixes the dimension, so that the compiler unrolls the loops for the commonest spaces.
template <bool FULL_WORDS, uint32_t DIM = 0>
class cWordCorners {
 public:
  static const uint32_t MAX_DIMENSION = 16;
  static constexpr bool HAS_WORDS = true;  // GetLowWords and GetHighWords give the corners

  static bool Fits(const cRecordLayout& layout) {
    const bool narrow = layout.IsNarrow() && layout.GetDimension() <= MAX_DIMENSION;
    return narrow && (!FULL_WORDS || layout.IsFullWords());
  }
  // `layout` must fit, with DIM dimensions unless DIM is 0.
  cWordCorners(const cRecordLayout& layout, const cTuple& low, const cTuple& high)
      : mDimension(layout.GetDimension()) {
    const cBitString* lowCoordinates = low.GetCoordinates();
    const cBitString* highCoordinates = high.GetCoordinates();
    for (uint32_t d = 0; d < mDimension; d++) {
      mLow[d] = lowCoordinates[d].GetLowWord();
      mHigh[d] = highCoordinates[d].GetLowWord();
      mSpan[d] = mHigh[d] - mLow[d];
      mOffset[d] = layout.GetOffset(d);
      mMask[d] = 0xFFFFFFFFu >> (8 * (sizeof(uint32_t) - layout.GetLength(d)));
    }
  }

  uint32_t GetDimension() const { return DIM != 0 ? DIM : mDimension; }
  // low <= t <= high is t - low <= high - low in unsigned words; every dimension is tested, no branch taken.
  bool Holds(const uint8_t* tuple) const {
    uint32_t outside = 0;
    for (uint32_t d = 0; d < GetDimension(); d++) outside |= static_cast<uint32_t>(Word(tuple, d) - mLow[d] > mSpan[d]);
    return outside == 0;
  }
  bool Meets(const uint8_t* low, const uint8_t* high) const {
    uint32_t apart = 0;
    for (uint32_t d = 0; d < GetDimension(); d++) {
      apart |= static_cast<uint32_t>(mLow[d] > Word(high, d)) | static_cast<uint32_t>(mHigh[d] < Word(low, d));
    }
    return apart == 0;
  }
  // A point mostly lies outside an entry in its first dimension already, so this test stops there.
  bool IsWithin(const uint8_t* low, const uint8_t* high) const {
    for (uint32_t d = 0; d < GetDimension(); d++) {
      const uint32_t from = Word(low, d);
      if (mLow[d] - from > Word(high, d) - from) return false;
    }
    return true;
  }
  // The corners' coordinates, one word each.
  const uint32_t* GetLowWords() const { return mLow; }
  const uint32_t* GetHighWords() const { return mHigh; }

 private:
  uint32_t Word(const uint8_t* tuple, uint32_t order) const {
    uint32_t word;
    if (FULL_WORDS) {
      std::memcpy(&word, tuple + order * sizeof word, sizeof word);
      return word;
    }
    std::memcpy(&word, tuple + mOffset[order], sizeof word);
    return word & mMask[order];
  }

  uint32_t mDimension;
  uint32_t mLow[MAX_DIMENSION];
  uint32_t mHigh[MAX_DIMENSION];
  uint32_t mSpan[MAX_DIMENSION];  // high - low
  uint32_t mOffset[MAX_DIMENSION];  // of each coordinate in the tuple record
  uint32_t mMask[MAX_DIMENSION];    // the bytes of each coordinate in a word loaded at its offset
};

class cPlaneCorners;  // defined where the processor has SSE2

#if defined(KELVARA_PLANE_BOX)
// The word corners of a plane of one-word coordinates, whose entry test and four-point test run in vector
// registers.
class cPlaneCorners : public cWordCorners<true, 2> {
 public:
  static const uint32_t POINTS = 4;  // tested at once by HoldsFour

  cPlaneCorners(const cRecordLayout& layout, const cTuple& low, const cTuple& high)
      : cWordCorners<true, 2>(layout, low, high), mBox(GetLowWords(), GetHighWords()) {}

  bool Meets(const uint8_t* low, const uint8_t*) const { return mBox.Meets(low); }
  // Bit i set when the point of leaf item record i of the four at `items` lies in the box.
  uint32_t HoldsFour(const uint8_t* items) const { return mBox.HoldsFour(items); }

 private:
  cPlaneBox mBox;
};
#endif

#if defined(KELVARA_NARROW_BOX)
// The word corners of a space of three or four coordinates of LENGTH bytes each, whose point and entry tests
// run in vector registers.
template <uint32_t DIM, uint32_t LENGTH, bool SHUFFLE = false>
class cNarrowCorners : public cWordCorners<LENGTH == 4, DIM> {
 public:
  cNarrowCorners(const cRecordLayout& layout, const cTuple& low, const cTuple& high)
      : cWordCorners<LENGTH == 4, DIM>(layout, low, high), mBox(this->GetLowWords(), this->GetHighWords()) {}

  bool Holds(const uint8_t* tuple) const { return mBox.Holds(tuple); }
  bool Meets(const uint8_t* low, const uint8_t* high) const { return mBox.Meets(low, high); }

 private:
  cNarrowBox<DIM, LENGTH, SHUFFLE> mBox;
};
#endif
