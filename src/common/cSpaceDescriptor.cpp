/*
 * Owns a heap array with one bit width per dimension and sums, compares, stores and reloads it.
 * The constructors and Read keep the array's length equal to mDimension, which is what lets the
 * loops index it unchecked.
 */
#include "common/cSpaceDescriptor.h"

#include "stream/cStream.h"

cSpaceDescriptor::cSpaceDescriptor() : mDimension(0), mBitSizes(nullptr), mReserved(0) {}

cSpaceDescriptor::cSpaceDescriptor(uint32_t dimension, int32_t bitSize, uint32_t reserved)
    : mDimension(dimension), mBitSizes(dimension ? new int32_t[dimension] : nullptr), mReserved(reserved) {
  for (uint32_t i = 0; i < mDimension; i++) mBitSizes[i] = bitSize;
}

cSpaceDescriptor::cSpaceDescriptor(const cSpaceDescriptor& other)
    : mDimension(other.mDimension),
      mBitSizes(other.mDimension ? new int32_t[other.mDimension] : nullptr),
      mReserved(other.mReserved) {
  for (uint32_t i = 0; i < mDimension; i++) mBitSizes[i] = other.mBitSizes[i];
}

cSpaceDescriptor::~cSpaceDescriptor() { delete[] mBitSizes; }

void cSpaceDescriptor::SetBitSize(uint32_t order, int32_t bits) {
  if (order < mDimension) mBitSizes[order] = bits;
}

uint32_t cSpaceDescriptor::GetByteSum() const {
  uint32_t sum = 0;
  // Each width is rounded up to whole bytes before adding, so two 12-bit dimensions take 2 + 2 = 4
  // bytes, not 3.
  for (uint32_t i = 0; i < mDimension; i++) sum += BitsToBytes(static_cast<uint32_t>(mBitSizes[i]));
  return sum;
}

// The low word of 2^b - 1 is all ones from 32 bits on; no width yields a wider divisor.
bool cSpaceDescriptor::IsSameSpace(const cSpaceDescriptor& other) const {
  if (mDimension != other.mDimension) return false;
  for (uint32_t i = 0; i < mDimension; i++) {
    if (mBitSizes[i] != other.mBitSizes[i]) return false;
  }
  return true;
}

bool cSpaceDescriptor::Write(cStream* stream) const {
  bool ok = stream->Write(&mDimension, sizeof mDimension);
  // The stream call stands left of &&, so the remaining widths are still attempted after a
  // failure.
  for (uint32_t i = 0; i < mDimension; i++) ok = stream->Write(&mBitSizes[i], sizeof mBitSizes[i]) && ok;
  return ok;
}

bool cSpaceDescriptor::Read(cStream* stream) {
  uint32_t dimension = 0;
  if (!stream->Read(&dimension, sizeof dimension)) return false;
  // Checked before the allocation, so a damaged count cannot request a huge array: 20 unread bytes
  // allow at most 5 dimensions.
  if (dimension > stream->GetUnreadBytes() / sizeof(int32_t)) return false;
  if (mBitSizes == nullptr || dimension != mDimension) {
    delete[] mBitSizes;
    mBitSizes = dimension ? new int32_t[dimension] : nullptr;
  }
  // From here on a false result leaves the new dimension in place with widths that may be
  // incomplete.
  mDimension = dimension;
  bool ok = true;
  for (uint32_t i = 0; i < mDimension; i++) ok = stream->Read(&mBitSizes[i], sizeof mBitSizes[i]) && ok;
  return ok;
}
