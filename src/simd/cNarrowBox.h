// A box of three or four dimensions whose coordinates all take LENGTH bytes (1 to 4), held in SSE2 registers,
// so that a record scan tests a point or an entry with one load per corner: the coordinates of a tuple
// record are spread into the lanes of one register by byte shifts. Signed comparison orders whole words as
// unsigned ones once their top bits are flipped, and narrower ones as they are. With SHUFFLE, one byte
// shuffle (SSSE3) spreads them instead; such a box is for code built for SSSE3 that runs once HasShuffle()
// said the processor has it.
#pragma once

#if defined(__SSE2__)
#define KELVARA_NARROW_BOX 1

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KELVARA_SHUFFLE_BOX 1
#define KELVARA_SHUFFLE_TARGET __attribute__((target("ssse3")))

#include <tmmintrin.h>

inline bool HasShuffle() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

template <uint32_t DIM, uint32_t LENGTH, bool SHUFFLE = false>
class cNarrowBox {
  static_assert((DIM == 3 || DIM == 4) && LENGTH >= 1 && LENGTH <= 4, "three or four narrow coordinates");
#if !defined(KELVARA_SHUFFLE_BOX)
  static_assert(!SHUFFLE, "byte shuffles need SSSE3 code");
#endif

 public:
  // Bytes that a tuple record's load reads from its start on: records keep enough readable bytes behind them.
  static const uint32_t LOAD_SIZE = 16;

  // The closed box of corners `low` and `high` (DIM words each), with no corner reversed.
  cNarrowBox(const uint32_t* low, const uint32_t* high) : mLow(Lanes(low, false)), mHigh(Lanes(high, true)) {}

  bool Holds(const uint8_t* tuple) const {
    const __m128i point = Coordinates(tuple);
    return Inside(_mm_or_si128(_mm_cmpgt_epi32(mLow, point), _mm_cmpgt_epi32(point, mHigh)));
  }
  // cHyperRectangle::IsIntersected: the box's low corner above the entry's high one, or its high corner below
  // the entry's low one, parts them.
  bool Meets(const uint8_t* low, const uint8_t* high) const {
    return Inside(_mm_or_si128(_mm_cmpgt_epi32(Coordinates(low), mHigh), _mm_cmpgt_epi32(mLow, Coordinates(high))));
  }

 private:
  static const int LANES = (1 << DIM) - 1;
  static const uint32_t TOP_BIT = 0x80000000u;

  // No lane of the dimensions says apart.
  static bool Inside(__m128i apart) { return (_mm_movemask_ps(_mm_castsi128_ps(apart)) & LANES) == 0; }
  // The corner's words as the lanes compare them: whole words with the top bit flipped. Narrower coordinates
  // lie below 2^31 as they are, and a bound beyond them moves to their edge, where it parts the same records.
  static __m128i Lanes(const uint32_t* words, bool isHigh) {
    return _mm_setr_epi32(Lane(words[0], isHigh), Lane(words[1], isHigh), Lane(words[2], isHigh),
                          DIM == 4 ? Lane(words[3], isHigh) : 0);
  }
  static int Lane(uint32_t word, bool isHigh) {
    if constexpr (LENGTH == 4) {
      return static_cast<int>(word ^ TOP_BIT);
    } else {
      const uint32_t beyond = 1u << (8 * LENGTH);  // the first word no coordinate reaches
      return static_cast<int>(std::min(word, isHigh ? beyond - 1 : beyond));
    }
  }
  // Coordinate d of the tuple record in lane d, as Lanes gives the corners.
  static __m128i Coordinates(const uint8_t* tuple) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tuple));
    if constexpr (LENGTH == 4) {
      return _mm_xor_si128(bytes, _mm_set1_epi32(static_cast<int>(TOP_BIT)));
#if defined(KELVARA_SHUFFLE_BOX)
    } else if constexpr (SHUFFLE) {
      return Shuffled(bytes);
#endif
    } else {
      const __m128i first = _mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, LENGTH));
      const __m128i second = _mm_unpacklo_epi32(_mm_srli_si128(bytes, 2 * LENGTH), _mm_srli_si128(bytes, 3 * LENGTH));
      const __m128i mask = _mm_set1_epi32(static_cast<int>(0xFFFFFFFFu >> (32 - 8 * LENGTH)));
      return _mm_and_si128(_mm_unpacklo_epi64(first, second), mask);
    }
  }

#if defined(KELVARA_SHUFFLE_BOX)
  // Byte b of lane d of the shuffle pattern: the record byte it takes, or one with the top bit set for a zero.
  static constexpr char Source(uint32_t lane, uint32_t b) {
    return static_cast<char>(b < LENGTH ? lane * LENGTH + b : 0x80u);
  }
  KELVARA_SHUFFLE_TARGET static __m128i Shuffled(__m128i bytes) {
    return _mm_shuffle_epi8(bytes, _mm_setr_epi8(Source(0, 0), Source(0, 1), Source(0, 2), Source(0, 3), Source(1, 0),
                                                 Source(1, 1), Source(1, 2), Source(1, 3), Source(2, 0), Source(2, 1),
                                                 Source(2, 2), Source(2, 3), Source(3, 0), Source(3, 1), Source(3, 2),
                                                 Source(3, 3)));
  }
#endif

  __m128i mLow;  // the corners, as Lanes gives them
  __m128i mHigh;
};

#endif
