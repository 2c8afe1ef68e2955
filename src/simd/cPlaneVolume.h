// The enlarged volumes of a plane's entries in SSE2 registers: each entry's box grown to hold a point, its
// extents over the coordinates' ranges, multiplied. The same operations in the same order as the scalar
// form, so every volume agrees with it to the last bit.
#pragma once

#if defined(__SSE2__)
#define KELVARA_PLANE_VOLUME 1

#include <emmintrin.h>

#include <cstdint>

class cPlaneVolume {
 public:
  // The point (point[0], point[1]); range[d] divides the extent of coordinate d.
  cPlaneVolume(const uint32_t* point, const double* range)
      : mPoint(_mm_setr_epi32(Signed(point[0] ^ TOP_BIT), Signed(point[1] ^ TOP_BIT), Signed(point[0] ^ TOP_BIT),
                              Signed(point[1] ^ TOP_BIT))),
        mRange(_mm_setr_pd(range[0], range[1])) {}

  // (e0 / range[0]) * (e1 / range[1]) for the entry record at `entry` (low corner, then high) grown to the
  // point, where e is the grown extent high - low + 1 modulo 2^32.
  double Of(const uint8_t* entry) const {
    const __m128i top = _mm_set1_epi32(Signed(TOP_BIT));
    // Words with their top bits flipped order as unsigned ones do under the signed comparison, and their
    // differences stay the same.
    const __m128i corners = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entry)), top);
    const __m128i above = _mm_cmpgt_epi32(corners, mPoint);
    // The low corner takes the point where it lies above it, the high corner where it lies below.
    const __m128i takePoint = _mm_xor_si128(above, _mm_setr_epi32(0, 0, -1, -1));
    const __m128i grown = _mm_or_si128(_mm_and_si128(takePoint, mPoint), _mm_andnot_si128(takePoint, corners));
    const __m128i high = _mm_shuffle_epi32(grown, _MM_SHUFFLE(3, 2, 3, 2));
    const __m128i extent = _mm_add_epi32(_mm_sub_epi32(high, grown), _mm_set1_epi32(1));
    // An unsigned word is its signed twin with the top bit flipped, plus 2^31: exact in a double.
    const __m128d extents = _mm_add_pd(_mm_cvtepi32_pd(_mm_xor_si128(extent, top)), _mm_set1_pd(2147483648.0));
    const __m128d shares = _mm_div_pd(extents, mRange);
    return _mm_cvtsd_f64(_mm_mul_sd(shares, _mm_unpackhi_pd(shares, shares)));
  }

 private:
  static const uint32_t TOP_BIT = 0x80000000u;

  static int Signed(uint32_t word) { return static_cast<int>(word); }

  __m128i mPoint;  // the point's words, top bits flipped, twice: against the low corner, then the high one
  __m128d mRange;
};

#endif
