// A range of bytes for each byte position of a 32-byte pattern, tested against 64 bytes at a time: bit b of
// Mask(bytes) is set when bytes[b] lies within the closed range of pattern position b mod 32. Where the
// processor has SSE2 the test runs in vector registers, else byte by byte with the same answers.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class cByteRange {
 public:
  static const uint32_t PATTERN = 32;  // bytes of the pattern, which repeats along the bytes tested
  static const uint32_t STEP = 64;     // bytes one Mask call reads

  static const uint32_t PATTERN_WORDS = PATTERN / sizeof(uint64_t);

  // Position b accepts the bytes from byte b of `low` to byte b of `high` (least significant byte first).
  void Set(const uint64_t* low, const uint64_t* high) {
#if defined(__SSE2__)
    for (uint32_t half = 0; half < 2; half++) {
      mLowVector[half] =
          _mm_set_epi64x(static_cast<long long>(low[2 * half + 1]), static_cast<long long>(low[2 * half]));
      mHighVector[half] =
          _mm_set_epi64x(static_cast<long long>(high[2 * half + 1]), static_cast<long long>(high[2 * half]));
    }
#else
    for (uint32_t b = 0; b < PATTERN; b++) {
      mLow[b] = static_cast<uint8_t>(low[b / 8] >> (8 * (b % 8)));
      mHigh[b] = static_cast<uint8_t>(high[b / 8] >> (8 * (b % 8)));
    }
#endif
  }

  // STEP readable bytes at `bytes`.
  uint64_t Mask(const uint8_t* bytes) const {
#if defined(__SSE2__)
    uint64_t mask = 0;
    for (uint32_t k = 0; k < STEP / 16; k++) {
      const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
      const __m128i above = _mm_cmpeq_epi8(_mm_max_epu8(value, mLowVector[k % 2]), value);
      const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(value, mHighVector[k % 2]), value);
      mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(above, below)))) << (16 * k);
    }
    return mask;
#else
    uint64_t mask = 0;
    for (uint32_t b = 0; b < STEP; b++) {
      const uint8_t value = bytes[b];
      if (mLow[b % PATTERN] <= value && value <= mHigh[b % PATTERN]) mask |= uint64_t{1} << b;
    }
    return mask;
#endif
  }

  // Of a mask whose bits come in groups of 2^LOG2_GROUP, the first bit of each group whose bits are all set.
  template <uint32_t LOG2_GROUP>
  static uint64_t WholeGroups(uint64_t mask) {
    static_assert(LOG2_GROUP <= 5, "groups of at most 32 bits");
    if constexpr (LOG2_GROUP >= 1) mask &= mask >> 1;
    if constexpr (LOG2_GROUP >= 2) mask &= mask >> 2;
    if constexpr (LOG2_GROUP >= 3) mask &= mask >> 4;
    if constexpr (LOG2_GROUP >= 4) mask &= mask >> 8;
    if constexpr (LOG2_GROUP >= 5) mask &= mask >> 16;
    constexpr uint64_t starts[6] = {~uint64_t{0},        0x5555555555555555u, 0x1111111111111111u,
                                    0x0101010101010101u, 0x0001000100010001u, 0x0000000100000001u};
    return mask & starts[LOG2_GROUP];
  }

 private:
#if defined(__SSE2__)
  __m128i mLowVector[2];
  __m128i mHighVector[2];
#else
  uint8_t mLow[PATTERN];
  uint8_t mHigh[PATTERN];
#endif
};
