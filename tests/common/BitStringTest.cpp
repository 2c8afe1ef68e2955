/*
 * Checks the fixed-width number kept as 32-bit words, lowest first: the sizes derived from its bit
 * length, masking, comparison, copying, random filling, printing and its byte record. Most cases
 * build a number from literal words through Number and compare words or bytes. The recurring point
 * is the top word, which may be only partly used: SetInt, assignment and random filling keep the
 * bits above the width zero, while a record read stores the bytes as they come.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "RecordSupport.h"
#include "TestSupport.h"
#include "common/cBitString.h"

namespace {
// A number of `bits` bits with the given words, lowest first.
cBitString Number(uint32_t bits, std::initializer_list<uint32_t> words) {
  // Words left out of the list stay zero, as a new number starts with all words zero.
  cBitString number(bits);
  uint32_t order = 0;
  for (uint32_t word : words) number.SetWord(order++, word);
  return number;
}

// The documented scaling of one C library draw, in floating point: r / 32767 x 0xFFFFFFFF, truncated.
uint32_t ScaledDraw(int draw) {
  // The remainder keeps r within 0 to 32767 even where rand() returns larger values, so the
  // largest result is exactly 0xFFFFFFFF and the conversion cannot overflow.
  const long double r = static_cast<long double>(draw % 32768);
  return static_cast<uint32_t>(r / 32767.0L * 4294967295.0L);
}
}  // namespace

TEST(BitString, WidthFieldsFollowTheBitLength) {
  // The mask covers the used bits of the highest word. 33 bits leave one bit in word 1, hence 0x1,
  // while 32 and 64 bits fill the last word and need all ones, not the zero that a plain remainder
  // of the width would suggest.
  const struct { uint32_t bits, bytes, words, mask; } cases[] = {
      {1, 1, 1, 0x1},         {8, 1, 1, 0xFF}, {9, 2, 1, 0x1FF},
      {32, 4, 1, 0xFFFFFFFF}, {33, 5, 2, 0x1}, {64, 8, 2, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    const cBitString number(c.bits);
    EXPECT_EQ(number.GetBitLength(), c.bits);
    EXPECT_EQ(number.GetByteLength(), c.bytes) << c.bits << " bits";
    EXPECT_EQ(number.GetWordCount(), c.words) << c.bits << " bits";
    EXPECT_EQ(number.GetLastWordMask(), c.mask) << c.bits << " bits";
    for (uint32_t i = 0; i < c.words; i++) EXPECT_EQ(number.GetWord(i), 0u) << c.bits << " bits, word " << i;
  }
}

TEST(BitString, DefaultNumberHasNoWidth) {
  const cBitString number;
  EXPECT_EQ(number.GetBitLength(), 0u);
  EXPECT_EQ(number.GetByteLength(), 0u);
  EXPECT_EQ(number.GetWordCount(), 0u);
  EXPECT_EQ(number.GetLastWordMask(), 0u);
}

TEST(BitString, WidthChangeRecomputesTheFieldsAndMakesRoomForTheWords) {
  cBitString number(10);
  number.SetBitLength(70);
  // 70 bits round up to 9 bytes and 3 words; 70 - 64 = 6 bits remain for the top word, hence the
  // mask 0x3F.
  EXPECT_EQ(number.GetByteLength(), 9u);
  EXPECT_EQ(number.GetWordCount(), 3u);
  EXPECT_EQ(number.GetLastWordMask(), 0x3Fu);
  // Nothing is asserted about the contents after a change of width, so the words are cleared
  // before one is used.
  number.Clear();
  number.SetWord(2, 0x3F);
  EXPECT_EQ(number.GetWord(2), 0x3Fu);

  number.SetBitLength(12);
  EXPECT_EQ(number.GetByteLength(), 2u);
  EXPECT_EQ(number.GetWordCount(), 1u);
  EXPECT_EQ(number.GetLastWordMask(), 0xFFFu);
}

TEST(BitString, WidthChangeToTheSameWidthKeepsTheValue) {
  cBitString number = Number(40, {7, 9});
  number.SetBitLength(40);
  EXPECT_EQ(number.GetWord(0), 7u);
  EXPECT_EQ(number.GetWord(1), 9u);
}

TEST(BitString, ClearZeroesEveryWord) {
  cBitString number = Number(64, {7, 9});
  number.Clear();
  EXPECT_EQ(number.GetWord(0), 0u);
  EXPECT_EQ(number.GetWord(1), 0u);
}

TEST(BitString, SetIntMasksASingleWordAndKeepsHigherWords) {
  cBitString narrow(10);
  narrow.SetInt(0xFFFFFFFF);
  EXPECT_EQ(narrow.GetWord(0), 1023u);

  cBitString wide = Number(40, {0, 8});  // 2^35
  wide.SetInt(0xFFFFFFFF);
  // With two words the low one is fully used, so no bit is cut from it; the mask of 0xFF belongs
  // to word 1, which SetInt leaves alone.
  EXPECT_EQ(wide.GetWord(0), 0xFFFFFFFFu);
  EXPECT_EQ(wide.GetWord(1), 8u);

  // A number without words has nowhere to store the 5, and the call must not make room for it.
  cBitString none;
  none.SetInt(5);
  EXPECT_EQ(none.GetWordCount(), 0u);
}

TEST(BitString, CompareDecidesOnTheMostSignificantDifferingWord) {
  const struct { const char* name; cBitString a, b; int expected; } cases[] = {
      {"high word decides", Number(40, {0, 8}), Number(40, {0xFFFFFFFF, 0}), 1},
      {"low word when high words agree", Number(40, {3, 8}), Number(40, {4, 8}), -1},
      {"words are unsigned", Number(32, {0x80000000}), Number(32, {1}), 1},
      {"equal", Number(40, {5, 8}), Number(40, {5, 8}), 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.Compare(c.b), c.expected) << c.name;
    // Swapping the operands must negate the result exactly, so Compare is held to -1, 0 and 1 and
    // not just to a sign.
    EXPECT_EQ(c.b.Compare(c.a), -c.expected) << c.name;
    EXPECT_EQ(c.a == c.b, c.expected == 0) << c.name;
    EXPECT_EQ(c.a != c.b, c.expected != 0) << c.name;
    EXPECT_EQ(c.a > c.b, c.expected > 0) << c.name;
    EXPECT_EQ(c.a >= c.b, c.expected >= 0) << c.name;
    EXPECT_EQ(c.a < c.b, c.expected < 0) << c.name;
    EXPECT_EQ(c.a <= c.b, c.expected <= 0) << c.name;
  }
}

TEST(BitString, AssignmentTakesTheOtherWidthAndValue) {
  // Across the widths whose words live in the object (up to 64 bits) and those in a heap block.
  const struct { uint32_t fromBits, toBits; } cases[] = {{40, 10}, {10, 40}, {64, 64}, {300, 1},
                                                         {1, 300}, {65, 64}, {64, 65}, {100, 1024}};
  for (const auto& c : cases) {
    cBitString source(c.fromBits);
    source.SetInt(677);
    // A bit in the highest word exposes a copy that drops upper words. With 300 bits, word 0 holds
    // 677 and word 9 holds 1; up to 32 bits both are the same word, and the 1 replaces the value
    // set before.
    source.SetWord(source.GetWordCount() - 1, 1);
    cBitString target(c.toBits);
    target.SetInt(1);
    target = source;
    EXPECT_EQ(target.GetBitLength(), c.fromBits) << c.fromBits << " into " << c.toBits;
    EXPECT_EQ(target.GetByteLength(), source.GetByteLength()) << c.fromBits << " into " << c.toBits;
    EXPECT_EQ(target.GetWordCount(), source.GetWordCount()) << c.fromBits << " into " << c.toBits;
    EXPECT_EQ(target.GetLastWordMask(), source.GetLastWordMask()) << c.fromBits << " into " << c.toBits;
    EXPECT_EQ(target, source) << c.fromBits << " into " << c.toBits;
  }
}

TEST(BitString, CopyHasTheWidthAndValueOfTheOriginal) {
  const cBitString original = Number(40, {5, 0xFF});
  const cBitString copy(original);
  EXPECT_EQ(copy.GetBitLength(), 40u);
  EXPECT_EQ(copy.GetWord(0), 5u);
  EXPECT_EQ(copy.GetWord(1), 0xFFu);
}

TEST(BitString, AssignmentClearsBitsAboveTheWidth) {
  cBitString unmasked(10);
  cCharStream stream;
  // Ten bits take two bytes in a record, so the read fills 16 bits and leaves six set above the
  // width. Assignment then applies the mask: 0xFFFF & 0x3FF = 0x3FF.
  Load(stream, {0xFF, 0xFF});
  ASSERT_TRUE(unmasked.Read(&stream));
  EXPECT_EQ(unmasked.GetWord(0), 0xFFFFu);  // a record read takes the bytes as stored

  cBitString copy;
  copy = unmasked;
  EXPECT_EQ(copy.GetWord(0), 0x3FFu);
}

TEST(BitString, GenerateRandomScalesOneDrawPerWordLowestWordFirst) {
  for (unsigned seed : {1u, 7u, 12345u}) {
    std::srand(seed);
    const int first = std::rand();
    const int second = std::rand();
    const int third = std::rand();

    // Seeding again replays the same draws, so first and second predict the two words of a 40-bit
    // number. The next rand() must then equal third, which fails if the number took fewer or more
    // draws than two.
    std::srand(seed);
    cBitString number(40);
    number.GenerateRandom();
    EXPECT_EQ(number.GetWord(0), ScaledDraw(first)) << "seed " << seed;
    EXPECT_EQ(number.GetWord(1), ScaledDraw(second) & 0xFFu) << "seed " << seed;
    EXPECT_EQ(std::rand(), third) << "seed " << seed << ": two draws consumed";
  }
}

TEST(BitString, GenerateRandomKeepsBitsAboveTheWidthZero) {
  cBitString number(40);
  for (int i = 0; i < 200; i++) {
    number.GenerateRandom();
    // Word 1 holds the remaining 40 - 32 = 8 bits, so anything above 0xFF lies outside the width.
    ASSERT_LE(number.GetWord(1), 0xFFu);
  }
}

TEST(BitString, PrintShowsTheWordsFromTheHighestDown) {
  // Words print in decimal separated by commas, and the suffix follows the blank after the closing
  // stars.
  const struct { cBitString number; const char* suffix; const char* expected; } cases[] = {
      {Number(10, {677}), "\n", "** 677 ** \n"},
      {Number(40, {5, 1}), "", "** 1,5 ** "},
      {Number(96, {3, 2, 1}), "x", "** 1,2,3 ** x"}};
  for (const auto& c : cases) {
    EXPECT_EQ(CaptureStdout([&] { c.number.Print(0, c.suffix); }), c.expected);
  }
}

TEST(BitStringRecord, HoldsTheByteLengthLeastSignificantFirst) {
  // 677 is 0x2A5, stored as A5 02. The 20-bit number takes three bytes and not a whole word, so
  // the record length follows the byte length.
  const struct { cBitString number; Bytes bytes; } cases[] = {{Number(10, {677}), {0xA5, 0x02}},
                                                              {Number(20, {0x10002}), {0x02, 0x00, 0x01}},
                                                              {Number(40, {0x04030201, 0x05}), {1, 2, 3, 4, 5}}};
  for (const auto& c : cases) {
    cCharStream stream;
    ASSERT_TRUE(c.number.Write(&stream)) << c.number.GetBitLength() << " bits";
    EXPECT_EQ(WrittenBytes(stream), c.bytes) << c.number.GetBitLength() << " bits";

    cBitString read(c.number.GetBitLength());
    // Reading starts at the cursor, so the stream is rewound to the first byte written.
    stream.SetPosition(0);
    ASSERT_TRUE(read.Read(&stream)) << c.number.GetBitLength() << " bits";
    EXPECT_EQ(read, c.number) << c.number.GetBitLength() << " bits";
  }
}

TEST(BitStringRecord, ReadOfACutRecordFails) {
  cBitString number(20);
  cCharStream stream;
  // A 20-bit number needs three bytes and the stream holds two.
  Load(stream, {0x02, 0x00});
  EXPECT_FALSE(number.Read(&stream));
}

TEST(BitStringRecord, WriteBeyondTheStreamEndFails) {
  cCharStream stream;
  // The new stream is empty, so position 4 lies past its end, and the write has to report failure.
  stream.SetPosition(4);
  EXPECT_FALSE(Number(10, {1}).Write(&stream));
}

TEST(BitStringRecord, ZeroWidthNumberHasAnEmptyRecord) {
  cBitString number;
  cCharStream stream;
  EXPECT_TRUE(number.Write(&stream));
  EXPECT_EQ(stream.GetLength(), 0u);
  // A byte is waiting in the stream, so the cursor still at 0 shows that a zero-width read
  // consumes nothing.
  Load(stream, {7});
  EXPECT_TRUE(number.Read(&stream));
  EXPECT_EQ(stream.GetCursor(), 0u);
}
