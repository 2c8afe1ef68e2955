// Where each coordinate lies in the records of one space: a tuple record holds the coordinates back to
// back, each in the bytes of its width, so every node record has fixed offsets for each item and coordinate.
#pragma once

#include <cstdint>

#include "common/cArray.h"
#include "common/cSpaceDescriptor.h"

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
    for (uint32_t d = 0; d < mDimension; d++) {
      const int32_t bits = space.GetBitSize(d);
      mOffsets[d] = mTupleSize;
      mLengths[d] = BitsToBytes(static_cast<uint32_t>(bits));
      mTupleSize += mLengths[d];
      if (bits > 32) mIsNarrow = false;
    }
  }

  uint32_t GetDimension() const { return mDimension; }
  uint32_t GetOffset(uint32_t order) const { return mOffsets.GetArray()[order]; }
  uint32_t GetLength(uint32_t order) const { return mLengths.GetArray()[order]; }
  uint32_t GetTupleSize() const { return mTupleSize; }
  uint32_t GetInnerItemSize() const { return 2 * mTupleSize; }
  uint32_t GetLeafItemSize() const { return mTupleSize + VALUE_SIZE; }
  // Every coordinate fits a 32-bit word.
  bool IsNarrow() const { return mIsNarrow; }

 private:
  uint32_t mDimension = 0;
  cArray<uint32_t> mOffsets;  // of each coordinate in the tuple record
  cArray<uint32_t> mLengths;  // bytes of each coordinate
  uint32_t mTupleSize = 0;
  bool mIsNarrow = true;
};
