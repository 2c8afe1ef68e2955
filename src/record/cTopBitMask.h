// The bits that the item records of one kind must keep clear: those of each coordinate's top byte above its
// width. The mask covers whole items that fill 64-bit words, enough of them for the words to be checked in
// vector registers.
#pragma once

#include <cstdint>

#include "common/cArray.h"

class cTopBitMask {
 public:
  // Items of `itemSize` bytes that start with `tuples` tuple records of `tupleSize` bytes, whose clear bits
  // `tupleBits` gives byte by byte.
  void Init(const uint8_t* tupleBits, uint32_t tupleSize, uint32_t tuples, uint32_t itemSize);
  // Whether none of the `count` items at `items` sets a bit of the mask.
  bool IsClear(const uint8_t* items, uint32_t count) const;

 private:
  // The bits of the mask's first `words` words that the words at `items` set.
  uint64_t MaskedBits(const uint8_t* items, uint32_t words) const;

  cArray<uint64_t> mWords;  // the mask over mBlockItems items, read byte by byte for a last partial word
  uint32_t mBlockItems = 1;
  uint32_t mItemSize = 0;
};
