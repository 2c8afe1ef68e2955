// The multiword arithmetic at its edges: carries and borrows through every word, squares of all-ones
// numbers of widths around the word boundaries up to 1024 bits, overflow into a word too few, decimal text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/cWideUnsigned.h"

namespace {

// A number as 32-bit words, lowest word first.
typedef std::vector<uint32_t> tWords;

// 2^bits - 1 in `count` words.
tWords AllOnes(uint32_t bits, uint32_t count) {
  // Needs bits <= 32 * count, since a larger width would write past the end of the vector. Words
  // above the width stay zero, so one number can be made in several lengths.
  tWords words(count, 0);
  for (uint32_t b = 0; b < bits; b++) words[b / 32] |= 1u << (b % 32);
  return words;
}

std::string Decimal(const tWords& words) { return cWideUnsigned::ToDecimal(words.data(), static_cast<uint32_t>(words.size())); }

const uint32_t kWidths[] = {1, 31, 32, 33, 63, 64, 65, 100, 1024};

TEST(WideUnsigned, SquaresOfAllOnesHaveTheirBitPattern) {
  for (uint32_t bits : kWidths) {
    // (2^w - 1)^2 = 2^2w - 2^(w+1) + 1: bit 0 and bits w+1 to 2w-1.
    const uint32_t count = cWideUnsigned::WordsFor(2 * bits);
    tWords expected(count, 0);
    expected[0] = 1;
    // For w = 33 the square has 66 bits and three words; bits 34 to 65 are set besides bit 0,
    // giving {1, 0xFFFFFFFC, 3}. For w = 1 the loop does not run and the square is 1.
    for (uint32_t b = bits + 1; b < 2 * bits; b++) expected[b / 32] |= 1u << (b % 32);
    const tWords factor = AllOnes(bits, count);
    tWords square(count, 0);
    const uint32_t factorWords = cWideUnsigned::WordsFor(bits);
    // The factors are passed in their own, shorter word count while the result has room for twice
    // the width, so nothing may be carried out and the return value must be 0.
    EXPECT_EQ(cWideUnsigned::MultiplyAdd(square.data(), count, factor.data(), factor.data(), factorWords), 0u) << bits;
    EXPECT_EQ(square, expected) << bits << " bits";
    // Holds for the widths 32, 64 and 1024. For 32 the square is 0xFFFFFFFE00000001; with a single
    // result word the upper half has no place, which the nonzero return value reports.
    if (bits > 1 && (2 * bits) % 32 == 0) {
      tWords short_(count - 1, 0);
      EXPECT_NE(cWideUnsigned::MultiplyAdd(short_.data(), count - 1, factor.data(), factor.data(), factorWords), 0u)
          << "a square of " << bits << " bits does not fit one word fewer";
    }
  }
}

TEST(WideUnsigned, MultiplyAddAccumulatesAndCarriesIntoTheTopWord) {
  tWords sum(5, 0);
  const tWords factor = AllOnes(64, 2);
  // The sum needs 130 bits, so it outgrows the four words of a single product. From the second
  // round on the carry reaches the fifth word, which ends at 3.
  for (int i = 0; i < 4; i++) EXPECT_EQ(cWideUnsigned::MultiplyAdd(sum.data(), 5, factor.data(), factor.data(), 2), 0u);
  EXPECT_EQ(Decimal(sum), "1361129467683753853705924477137396432900");  // 4 (2^64 - 1)^2
  // Seven words are fewer than the eight a product of two 4-word factors could fill, but enough
  // here: the larger square has 200 bits, and the result has 224.
  tWords mixed(7, 0);
  const tWords a = AllOnes(65, 4), b = AllOnes(100, 4);
  cWideUnsigned::MultiplyAdd(mixed.data(), 7, a.data(), a.data(), 4);
  cWideUnsigned::MultiplyAdd(mixed.data(), 7, b.data(), b.data(), 4);
  EXPECT_EQ(Decimal(mixed), "1606938044258990275543323221806311055175526246433231663529986");
}

TEST(WideUnsigned, AddAndSubtractCarryThroughEveryWord) {
  for (uint32_t count : {1u, 2u, 32u, 33u}) {
    // Adding 1 to all ones turns every word to zero and passes the carry on each time, so the
    // final carry must come out as the return value.
    tWords number = AllOnes(32 * count, count);
    tWords one(count, 0);
    one[0] = 1;
    EXPECT_EQ(cWideUnsigned::Add(number.data(), one.data(), count), 1u) << count;
    EXPECT_TRUE(cWideUnsigned::IsZero(number.data(), count)) << count;
    tWords power(count + 1, 0);
    power[count] = 1;  // 2^(32 count)
    // Subtract takes one word count for both numbers, so the 1 is lengthened to match the extra
    // word of the power. The borrow then runs from word 0 up to the top word and clears it.
    one.push_back(0);
    cWideUnsigned::Subtract(power.data(), one.data(), count + 1);
    EXPECT_EQ(power, AllOnes(32 * count, count + 1)) << count;
  }
}

TEST(WideUnsigned, CompareDecidesAtTheHighestDifferingWord) {
  // The top words are equal, word 1 decides, and word 0 points the other way, so a comparison
  // starting from the lowest word would give the wrong sign.
  const tWords low = {5, 0, 1}, high = {4, 1, 1}, same = {5, 0, 1};
  EXPECT_EQ(cWideUnsigned::Compare(low.data(), high.data(), 3), -1);
  EXPECT_EQ(cWideUnsigned::Compare(high.data(), low.data(), 3), 1);
  EXPECT_EQ(cWideUnsigned::Compare(low.data(), same.data(), 3), 0);
}

TEST(WideUnsigned, BytesAndWordsConvertAtOddLengths) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  // The filler shows that the conversion overwrites every word: the 13th byte lands alone in word
  // 3 with zeros above it, and word 4 becomes zero.
  tWords words(5, 0xDEADBEEF);
  cWideUnsigned::FromBytes(bytes.data(), 13, words.data(), 5);
  EXPECT_EQ(words, (tWords{0x04030201, 0x08070605, 0x0C0B0A09, 0x0D, 0}));
  std::vector<uint8_t> back(15, 0xAA);
  cWideUnsigned::ToBytes(words.data(), 5, back.data(), 15);
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 13), bytes);
  EXPECT_EQ(back[13], 0);
  tWords word(3, 7);
  cWideUnsigned::FromWord(0x123456789ABCDEF0ull, word.data(), 3);
  EXPECT_EQ(word, (tWords{0x9ABCDEF0, 0x12345678, 0}));
}

TEST(WideUnsigned, DecimalTextAtChunkBoundaries) {
  struct Case {
    tWords words;
    const char* text;
  };
  // Words that are zero at the top add no leading zeros, and a number of zero still gives one
  // digit. The neighbours 999999999 and 1000000000 check that zeros inside a number are kept when
  // the text gains a digit.
  const Case kCases[] = {
      {{0}, "0"},
      {{0, 0, 0}, "0"},
      {{1000000000}, "1000000000"},
      {{999999999}, "999999999"},
      {{0xFFFFFFFF, 0xFFFFFFFF}, "18446744073709551615"},
      {{0, 0, 0, 16}, "1267650600228229401496703205376"},  // 2^100
      {{0, 0, 0, 0, 1}, "340282366920938463463374607431768211456"},  // 2^128
  };
  for (const Case& c : kCases) EXPECT_EQ(Decimal(c.words), c.text);
}

}  // namespace
