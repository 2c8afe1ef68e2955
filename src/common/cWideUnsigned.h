// Exact unsigned arithmetic on numbers of any width, held as little-endian 32-bit words: the distances of
// coordinates too wide for machine words. Every number of one computation has the same word count, given
// with each call; a result that does not fit is reported by the carry, never wrapped silently.
#pragma once

#include <cstdint>
#include <string>

class cWideUnsigned {
 public:
  // Words holding `bits` bits.
  static uint32_t WordsFor(uint32_t bits) { return bits / 32 + (bits % 32 != 0 ? 1 : 0); }

  // `words` := the `length` bytes at `bytes`, least significant first, zero above them. The bytes must fit.
  static void FromBytes(const uint8_t* bytes, uint32_t length, uint32_t* words, uint32_t count);
  // The low `length` bytes of the number, least significant first.
  static void ToBytes(const uint32_t* words, uint32_t count, uint8_t* bytes, uint32_t length);
  static void FromWord(uint64_t value, uint32_t* words, uint32_t count);
  static bool IsZero(const uint32_t* words, uint32_t count);

  // -1, 0 or 1.
  static int Compare(const uint32_t* a, const uint32_t* b, uint32_t count);
  // sum += addend; the carry out of the top word.
  static uint32_t Add(uint32_t* sum, const uint32_t* addend, uint32_t count);
  // a -= b, for a >= b.
  static void Subtract(uint32_t* a, const uint32_t* b, uint32_t count);
  // sum += a × b, where a and b hold `factorCount` words; nonzero when the product's bits above the sum's
  // `count` words are not all zero or the addition carries out.
  static uint32_t MultiplyAdd(uint32_t* sum, uint32_t count, const uint32_t* a, const uint32_t* b, uint32_t factorCount);

  // Decimal digits, no leading zeros ("0" for zero).
  static std::string ToDecimal(const uint32_t* words, uint32_t count);
};
