/*
 * Does arithmetic on word arrays that the caller provides, lowest word first, with 64-bit
 * intermediates to catch the carry of each word. Results are written in place; only ToDecimal
 * allocates, because its divisions consume a copy of the number.
 */
#include "common/cWideUnsigned.h"

#include <algorithm>
#include <vector>

void cWideUnsigned::FromBytes(const uint8_t* bytes, uint32_t length, uint32_t* words, uint32_t count) {
  // Cleared first because the bytes are merged in with OR; bytes 0x34, 0x12 give the word 0x1234.
  for (uint32_t w = 0; w < count; w++) words[w] = 0;
  for (uint32_t b = 0; b < length; b++) words[b / 4] |= static_cast<uint32_t>(bytes[b]) << (8 * (b % 4));
}

void cWideUnsigned::ToBytes(const uint32_t* words, uint32_t count, uint8_t* bytes, uint32_t length) {
  for (uint32_t b = 0; b < length; b++) bytes[b] = b / 4 < count ? static_cast<uint8_t>(words[b / 4] >> (8 * (b % 4))) : 0;
}

void cWideUnsigned::FromWord(uint64_t value, uint32_t* words, uint32_t count) {
  // The test on w also guards the shift, since shifting a 64-bit value by 64 or more is undefined.
  for (uint32_t w = 0; w < count; w++) words[w] = w < 2 ? static_cast<uint32_t>(value >> (32 * w)) : 0;
}

bool cWideUnsigned::IsZero(const uint32_t* words, uint32_t count) {
  return std::all_of(words, words + count, [](uint32_t word) { return word == 0; });
}

int cWideUnsigned::Compare(const uint32_t* a, const uint32_t* b, uint32_t count) {
  // Runs from the top word down, as the highest differing word decides; the condition tests before
  // decrementing, so the unsigned index stops correctly at 0.
  for (uint32_t w = count; w-- > 0;) {
    if (a[w] != b[w]) return a[w] > b[w] ? 1 : -1;
  }
  return 0;
}

uint32_t cWideUnsigned::Add(uint32_t* sum, const uint32_t* addend, uint32_t count) {
  uint64_t carry = 0;
  for (uint32_t w = 0; w < count; w++) {
    carry += static_cast<uint64_t>(sum[w]) + addend[w];
    sum[w] = static_cast<uint32_t>(carry);
    carry >>= 32;
  }
  return static_cast<uint32_t>(carry);
}

void cWideUnsigned::Subtract(uint32_t* a, const uint32_t* b, uint32_t count) {
  uint32_t borrow = 0;
  for (uint32_t w = 0; w < count; w++) {
    // Needs 64 bits: a word 0xFFFFFFFF plus a borrow is 2^32. Taken from 5, it leaves 5 and
    // borrows again.
    const uint64_t take = static_cast<uint64_t>(b[w]) + borrow;
    borrow = a[w] < take ? 1 : 0;
    a[w] = static_cast<uint32_t>(a[w] - take);
  }
}

// Schoolbook: each row adds a × b[j] at word j, carrying up through the sum; whatever would land at or
// above `count` words is the overflow.
uint32_t cWideUnsigned::MultiplyAdd(uint32_t* sum, uint32_t count, const uint32_t* a, const uint32_t* b,
                                    uint32_t factorCount) {
  uint32_t overflow = 0;
  for (uint32_t j = 0; j < factorCount; j++) {
    if (b[j] == 0) continue;
    uint64_t carry = 0;
    for (uint32_t i = 0; i < factorCount; i++) {
      // Product, incoming carry and sum word together reach at most 2^64 - 1, so the outgoing
      // carry always fits in 32 bits. The sum must not overlap a or b, which are still being read
      // while it changes.
      const uint64_t product = static_cast<uint64_t>(a[i]) * b[j] + carry;
      carry = product >> 32;
      const uint32_t low = static_cast<uint32_t>(product);
      if (i + j >= count) {
        overflow |= low;
        continue;
      }
      const uint64_t added = static_cast<uint64_t>(sum[i + j]) + low;
      sum[i + j] = static_cast<uint32_t>(added);
      carry += added >> 32;
    }
    // The row's last carry moves up until a word absorbs it; past the top word it counts as
    // overflow.
    for (uint32_t w = j + factorCount; carry != 0; w++) {
      if (w >= count) {
        overflow |= static_cast<uint32_t>(carry);
        break;
      }
      const uint64_t added = static_cast<uint64_t>(sum[w]) + carry;
      sum[w] = static_cast<uint32_t>(added);
      carry = added >> 32;
    }
  }
  return overflow;
}

// Repeated division by 10^9, nine digits at a time from the bottom.
std::string cWideUnsigned::ToDecimal(const uint32_t* words, uint32_t count) {
  std::vector<uint32_t> rest(words, words + count);
  std::string digits;
  const uint32_t chunk = 1000000000u;
  for (;;) {
    uint64_t remainder = 0;
    for (uint32_t w = count; w-- > 0;) {
      // The remainder is below 10^9, so the quotient fits in one word.
      const uint64_t part = remainder << 32 | rest[w];
      rest[w] = static_cast<uint32_t>(part / chunk);
      remainder = part % chunk;
    }
    const bool last = IsZero(rest.data(), count);
    // Lower chunks are padded to nine digits, while the last one stops at its leading digit but
    // emits at least one. For 1000000005 the first pass emits 5 and eight zeros, the second 1, and
    // the reversal puts them in order.
    for (int i = 0; i < 9 && (!last || remainder != 0 || i == 0); i++) {
      digits.push_back(static_cast<char>('0' + remainder % 10));
      remainder /= 10;
    }
    if (last) break;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}
