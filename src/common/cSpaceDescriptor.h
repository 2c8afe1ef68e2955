// The discrete space of one tree: its dimension and the bit width of every coordinate.
// Owned by a header; tuples keep a plain pointer to it, so it outlives every tuple built on it.
#pragma once

#include <cstdint>

class cStream;

// Bytes of one stored coordinate of `bits` bits.
inline uint32_t BitsToBytes(uint32_t bits) { return bits / 8 + (bits % 8 != 0 ? 1 : 0); }

class cSpaceDescriptor {
 public:
  cSpaceDescriptor();
  cSpaceDescriptor(uint32_t dimension, int32_t bitSize, uint32_t reserved);
  cSpaceDescriptor(const cSpaceDescriptor& other);
  cSpaceDescriptor& operator=(const cSpaceDescriptor&) = delete;
  ~cSpaceDescriptor();

  uint32_t GetDimension() const { return mDimension; }
  // An order outside the dimension is ignored.
  void SetBitSize(uint32_t order, int32_t bits);
  // 0 for an order outside the dimension.
  int32_t GetBitSize(uint32_t order) const { return order < mDimension ? mBitSizes[order] : 0; }
  uint32_t GetByteSum() const;
  // Low 32 bits of 2^b - 1: the divisor of the normalised volumes.
  uint32_t GetMaxValue(uint32_t order) const {
    const int32_t bits = GetBitSize(order);
    if (bits <= 0) return 0;
    if (bits >= 32) return 0xFFFFFFFFu;
    return (1u << bits) - 1u;
  }
  // Same dimension and the same bit size in every dimension.
  bool IsSameSpace(const cSpaceDescriptor& other) const;

  // Record: dimension, then one 32-bit bit size per dimension.
  bool Write(cStream* stream) const;
  // False, without touching this descriptor, when the stored dimension cannot fit in what the stream holds.
  bool Read(cStream* stream);

 private:
  uint32_t mDimension;
  int32_t* mBitSizes;  // mDimension entries, or null when the dimension is 0
  uint32_t mReserved;  // carried by copies, never stored or read
};
