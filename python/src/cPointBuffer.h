// Points in the forms the index API takes: one 64-bit word per coordinate when every coordinate of the space
// fits in 64 bits, otherwise the byte form, ceil(bits / 8) bytes per coordinate, least significant first.
// Points lie back to back, coordinates in dimension order; exactly one of the two vectors is in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct cPointBuffer {
  size_t mCount = 0;              // points held
  bool mSingle = false;           // given as one point rather than an array of them
  std::vector<uint64_t> mWords;   // word form: mCount × dims
  std::vector<uint8_t> mBytes;    // byte form: mCount × the point's byte length
};
