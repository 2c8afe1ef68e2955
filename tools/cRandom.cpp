/*
 * Steps a 64-bit state, scrambles it into one output, and joins such outputs word by word into
 * coordinates within a range.
 */
#include "cRandom.h"

uint64_t cRandom::Next() {
  uint64_t z = (mState += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

cCoordinate cRandom::Between(const cCoordinate& low, const cCoordinate& high) {
  const cCoordinate span = high.Minus(low);
  const uint32_t bits = span.GetSignificantBits();
  // Draws of span's bit length, rejected above span: fewer than two tries on average.
  while (true) {
    cCoordinate draw(low.GetBits());
    for (uint32_t word = 0; word * 32 < bits; word++) {
      const uint32_t remaining = bits - word * 32;
      // Shifting a 32-bit value by 32 is undefined, hence the separate case. A span of 5 has 3
      // bits: mask 7, with 6 and 7 rejected.
      const uint32_t mask = remaining >= 32 ? 0xFFFFFFFFu : (1u << remaining) - 1;
      draw.SetWord(word, static_cast<uint32_t>(Next()) & mask);
    }
    if (!(span < draw)) return low.Plus(draw);
  }
}
