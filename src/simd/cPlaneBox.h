// A box of a plane of one-word coordinates held in SSE2 registers, so that a record scan tests four points,
// or one entry, in a handful of instructions. Signed comparison orders words as unsigned ones once their
// top bits are flipped, and reversed once their other bits are.
#pragma once

#if defined(__SSE2__)
#define KELVARA_PLANE_BOX 1

#include <emmintrin.h>

#include <cstdint>

class cPlaneBox {
 public:
  // The closed box of corners (low[0], low[1]) and (high[0], high[1]), with no corner reversed.
  cPlaneBox(const uint32_t* low, const uint32_t* high)
      : mLowX(_mm_set1_epi32(Signed(low[0]))),
        mLowY(_mm_set1_epi32(Signed(low[1]))),
        mSpanX(_mm_set1_epi32(Signed((high[0] - low[0]) ^ TOP_BIT))),
        mSpanY(_mm_set1_epi32(Signed((high[1] - low[1]) ^ TOP_BIT))),
        mEntryLimit(_mm_setr_epi32(Signed(high[0] ^ TOP_BIT), Signed(high[1] ^ TOP_BIT), Signed(low[0] ^ ~TOP_BIT),
                                   Signed(low[1] ^ ~TOP_BIT))) {}

  // Bit i set when the point of leaf item record i of the four at `items` lies in the box.
  uint32_t HoldsFour(const uint8_t* items) const {
    const __m128 a = Load(items);       // x0 y0 v0 x1
    const __m128 b = Load(items + 16);  // y1 v1 x2 y2
    const __m128 c = Load(items + 32);  // v2 x3 y3 v3
    const __m128 ab = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 3, 3, 0));   // x0 x1 y2 y1
    const __m128 bc = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 1, 3, 2));   // x2 y2 x3 y3
    const __m128 x = _mm_shuffle_ps(ab, bc, _MM_SHUFFLE(2, 0, 1, 0));  // x0 x1 x2 x3
    const __m128 y0y1 = _mm_shuffle_ps(a, ab, _MM_SHUFFLE(3, 3, 1, 1));  // y0 y0 y1 y1
    const __m128 y = _mm_shuffle_ps(y0y1, bc, _MM_SHUFFLE(3, 1, 2, 0));  // y0 y1 y2 y3
    // low <= t <= high is t - low <= high - low in unsigned words.
    const __m128i top = _mm_set1_epi32(Signed(TOP_BIT));
    const __m128i dx = _mm_xor_si128(_mm_sub_epi32(_mm_castps_si128(x), mLowX), top);
    const __m128i dy = _mm_xor_si128(_mm_sub_epi32(_mm_castps_si128(y), mLowY), top);
    const __m128i outside = _mm_or_si128(_mm_cmpgt_epi32(dx, mSpanX), _mm_cmpgt_epi32(dy, mSpanY));
    return ~static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(outside))) & 0xFu;
  }

  // Whether the entry record at `entry`, low corner then high, meets the box: no low coordinate of the entry
  // lies above the box's high one, and no high coordinate below the box's low one.
  bool Meets(const uint8_t* entry) const {
    const __m128i flip = _mm_setr_epi32(Signed(TOP_BIT), Signed(TOP_BIT), Signed(~TOP_BIT), Signed(~TOP_BIT));
    const __m128i corners = _mm_xor_si128(_mm_castps_si128(Load(entry)), flip);
    return _mm_movemask_epi8(_mm_cmpgt_epi32(corners, mEntryLimit)) == 0;
  }

 private:
  static const uint32_t TOP_BIT = 0x80000000u;

  static int Signed(uint32_t word) { return static_cast<int>(word); }
  static __m128 Load(const uint8_t* at) {
    return _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
  }

  __m128i mLowX;
  __m128i mLowY;
  __m128i mSpanX;  // high - low, top bit flipped
  __m128i mSpanY;
  __m128i mEntryLimit;  // the box's high corner, top bits flipped, then its low corner, other bits flipped
};

#endif
