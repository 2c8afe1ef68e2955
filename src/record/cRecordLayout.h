// Where each coordinate lies in the records of one space: a tuple record holds the coordinates back to
// back, each in the bytes of its width, so every node record has fixed offsets for each item and coordinate.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/cArray.h"
#include "common/cBitString.h"
#include "common/cSpaceDescriptor.h"
#include "record/cTopBitMask.h"

class cRecordLayout {
 public:
  static const uint32_t VALUE_SIZE = 4;  // a leaf item's value behind its point

  cRecordLayout() = default;
  cRecordLayout(const cRecordLayout&) = delete;
  cRecordLayout& operator=(const cRecordLayout&) = delete;

  void Init(const cSpaceDescriptor& space) {
    mDimension = space.GetDimension();
    mOffsets.Resize(mDimension);
    mLengths.Resize(mDimension);
    mTupleSize = 0;
    mIsNarrow = true;
    mIsFullWords = true;
    mUniformLength = mDimension != 0 ? BitsToBytes(static_cast<uint32_t>(space.GetBitSize(0))) : 0;
    mHasTopBits = false;
    for (uint32_t d = 0; d < mDimension; d++) {
      const int32_t bits = space.GetBitSize(d);
      mOffsets[d] = mTupleSize;
      mLengths[d] = BitsToBytes(static_cast<uint32_t>(bits));
      mTupleSize += mLengths[d];
      if (bits > 32) mIsNarrow = false;
      if (mLengths[d] != sizeof(uint32_t)) mIsFullWords = false;
      if (mLengths[d] != mUniformLength) mUniformLength = 0;
      if (bits % 8 != 0) mHasTopBits = true;
    }
    cArray<uint8_t> tupleBits;  // the bits of each coordinate record's top byte above its width
    tupleBits.Resize(mTupleSize);
    for (uint32_t b = 0; b < mTupleSize; b++) tupleBits[b] = 0;
    for (uint32_t d = 0; d < mDimension; d++) {
      const int32_t bits = space.GetBitSize(d);
      if (bits % 8 != 0) tupleBits[mOffsets[d] + mLengths[d] - 1] = static_cast<uint8_t>(0xFFu << (bits % 8));
    }
    mLeafTopMask.Init(tupleBits.GetArray(), mTupleSize, 1, GetLeafItemSize());
    mInnerTopMask.Init(tupleBits.GetArray(), mTupleSize, 2, GetInnerItemSize());
  }

  uint32_t GetDimension() const { return mDimension; }
  uint32_t GetOffset(uint32_t order) const { return mOffsets.GetArray()[order]; }
  uint32_t GetLength(uint32_t order) const { return mLengths.GetArray()[order]; }
  uint32_t GetTupleSize() const { return mTupleSize; }
  uint32_t GetInnerItemSize() const { return 2 * mTupleSize; }
  uint32_t GetLeafItemSize() const { return mTupleSize + VALUE_SIZE; }
  // Every coordinate fits a 32-bit word.
  bool IsNarrow() const { return mIsNarrow; }
  // Every coordinate record is exactly a 32-bit word, so coordinate d lies at byte 4d.
  bool IsFullWords() const { return mIsFullWords; }
  // The bytes of every coordinate when they all take the same, otherwise 0.
  uint32_t GetUniformLength() const { return mUniformLength; }
  // Some coordinate's width leaves bits of its record's top byte unused.
  bool HasTopBits() const { return mHasTopBits; }
  // The bits of the item records of a kind that lie above the coordinates' widths.
  const cTopBitMask& GetTopMask(bool leaf) const { return leaf ? mLeafTopMask : mInnerTopMask; }

  // The value of a coordinate record of `length` bytes, at most 4; fixed-size loads, no library call.
  static uint32_t WordAt(const uint8_t* at, uint32_t length) {
    uint32_t word = 0;
    switch (length) {
      case 4:
        std::memcpy(&word, at, 4);
        break;
      case 3:
        std::memcpy(&word, at, 3);
        break;
      case 2:
        std::memcpy(&word, at, 2);
        break;
      default:
        std::memcpy(&word, at, 1);
        break;
    }
    return word;
  }
  // 1, 0 or -1 as the coordinate record of `length` bytes at `at` compares with `number`, of its width.
  static int Compare(const uint8_t* at, uint32_t length, const cBitString& number) {
    if (length <= sizeof(uint32_t)) {
      const uint32_t mine = WordAt(at, length), theirs = number.GetLowWord();
      return mine > theirs ? 1 : (mine < theirs ? -1 : 0);
    }
    for (uint32_t w = number.GetWordCount(); w-- > 0;) {
      const uint32_t offset = w * sizeof(uint32_t);
      const uint32_t left = length - offset;
      const uint32_t mine = WordAt(at + offset, left < sizeof(uint32_t) ? left : sizeof(uint32_t));
      const uint32_t theirs = number.GetWord(w);
      if (mine != theirs) return mine > theirs ? 1 : -1;
    }
    return 0;
  }

 private:
  uint32_t mDimension = 0;
  cArray<uint32_t> mOffsets;  // of each coordinate in the tuple record
  cArray<uint32_t> mLengths;  // bytes of each coordinate
  uint32_t mTupleSize = 0;
  bool mIsNarrow = true;
  bool mIsFullWords = true;
  uint32_t mUniformLength = 0;
  bool mHasTopBits = false;
  cTopBitMask mLeafTopMask;
  cTopBitMask mInnerTopMask;
};
