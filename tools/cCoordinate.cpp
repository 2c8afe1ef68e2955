/*
 * Implements unsigned numbers of a fixed bit width as 32-bit words, lowest first, and the text
 * parsing built on them. Digits pass through ReadDigits, which Parse uses for coordinates and
 * ParseValue for signed values; ParsePoint splits its text with SplitFields and then parses field
 * by field. The byte form goes through FromBytes and ToBytes, which the point functions call once
 * per dimension. Parse, FromBytes and Largest leave the top word's bits above the width zero, and
 * Compare, ToDecimal and GetSignificantBits count on that, since they read whole words.
 */
#include "cCoordinate.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

const uint32_t WORD_BITS = 32;

// Rounds up: 33 bits take (33 + 31) / 32 = 2 words, and 0 bits take none.
uint32_t WordsFor(uint32_t bits) { return (bits + WORD_BITS - 1) / WORD_BITS; }

// The length test demands something after the prefix, so a bare "0x" is read as decimal and
// refused at its 'x'.
bool IsHexPrefix(const std::string& text) { return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'); }

int DigitValue(char c, int base) {
  int digit = -1;
  if (c >= '0' && c <= '9') digit = c - '0';
  else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
  // Letters are decoded whatever the base, so this test is what refuses 'a' (10) in a decimal
  // number; the -1 of an unknown character passes through unchanged.
  return digit < base ? digit : -1;
}

// Multiplies `words` by `base` and adds `digit`; false when the result needs more words.
bool MultiplyAdd(std::vector<uint32_t>& words, uint32_t base, uint32_t digit) {
  uint64_t carry = digit;
  for (uint32_t& word : words) {
    // With base 16 the largest product is (2^32 - 1) * 16 + 15 = 2^36 - 1, so 64 bits hold it and
    // the carry stays at most 15.
    const uint64_t product = static_cast<uint64_t>(word) * base + carry;
    word = static_cast<uint32_t>(product);
    carry = product >> WORD_BITS;
  }
  // With no words at all the carry is still the digit, so a width of 0 bits accepts zeros only.
  return carry == 0;
}

enum class tDigits { NUMBER, NOT_A_NUMBER, TOO_WIDE };

// Reads decimal or 0x hexadecimal digits into a number of `bits` bits.
tDigits ReadDigits(const std::string& text, uint32_t bits, std::vector<uint32_t>& words) {
  const bool hex = IsHexPrefix(text);
  const uint32_t base = hex ? 16 : 10;
  // Sized before any return, so the caller finds WordsFor(bits) words whatever the outcome.
  words.assign(WordsFor(bits), 0);
  bool fits = true;
  if (text.empty()) return tDigits::NOT_A_NUMBER;
  for (size_t i = hex ? 2 : 0; i < text.size(); i++) {
    const int digit = DigitValue(text[i], static_cast<int>(base));
    if (digit < 0) return tDigits::NOT_A_NUMBER;
    // Once it overflows, the rest is only checked for being digits.
    if (fits) fits = MultiplyAdd(words, base, static_cast<uint32_t>(digit));
  }
  if (!fits) return tDigits::TOO_WIDE;
  // MultiplyAdd notices only an overflow of the whole words, so the unused bits of the top word
  // are checked here. For 33 bits there are 2 words and 31 spare bits: the top word may be 0 or 1.
  const uint32_t spare = static_cast<uint32_t>(words.size()) * WORD_BITS - bits;
  // The test for spare bits comes first: without any, the shift would be by 32, which is
  // undefined, and a width of 0 has no last word.
  return spare > 0 && (words.back() >> (WORD_BITS - spare)) != 0 ? tDigits::TOO_WIDE : tDigits::NUMBER;
}

}  // namespace

cCoordinate::cCoordinate(uint32_t bits) : mWords(WordsFor(bits), 0), mBits(bits) {}

cCoordinate cCoordinate::Largest(uint32_t bits) {
  cCoordinate largest(bits);
  for (uint32_t& word : largest.mWords) word = 0xFFFFFFFFu;
  // For 40 bits there are 2 words and 24 spare bits, which leaves 0xFF in the top word.
  const uint32_t spare = static_cast<uint32_t>(largest.mWords.size()) * WORD_BITS - bits;
  if (spare > 0) largest.mWords.back() >>= spare;
  return largest;
}

bool cCoordinate::Parse(const std::string& text, uint32_t bits, cCoordinate& result, std::string& reason) {
  // Parsed into a local number, so `result` keeps its old value when the text is refused.
  cCoordinate number(bits);
  switch (ReadDigits(text, bits, number.mWords)) {
    case tDigits::NOT_A_NUMBER:
      if (text.empty()) reason = "empty coordinate";
      else if (text[0] == '-') reason = "'" + Shortened(text) + "': coordinates are unsigned";
      else reason = "'" + Shortened(text) + "' is not a number";
      return false;
    case tDigits::TOO_WIDE:
      reason = "coordinate " + Shortened(text) + " does not fit in " + std::to_string(bits) + " bits";
      return false;
    case tDigits::NUMBER:
      break;
  }
  result = number;
  return true;
}

cCoordinate cCoordinate::FromBytes(const uint8_t* bytes, uint32_t bits) {
  cCoordinate number(bits);
  // Byte 5 goes to word 1, shifted left by 8. The cast comes before the shift because a byte
  // promoted to int could be shifted into the sign bit.
  for (uint32_t b = 0; b < (bits + 7) / 8; b++) number.mWords[b / 4] |= static_cast<uint32_t>(bytes[b]) << (8 * (b % 4));
  const uint32_t spare = static_cast<uint32_t>(number.mWords.size()) * WORD_BITS - bits;
  // Clears what the last byte holds above the width: for 12 bits, 20 are spare and the mask is
  // 0xFFF.
  if (spare > 0) number.mWords.back() &= 0xFFFFFFFFu >> spare;
  return number;
}

void cCoordinate::ToBytes(uint8_t* bytes, uint32_t length) const {
  // GetWord gives 0 past the last word, so a `length` beyond the number's own bytes is filled with
  // zeros.
  for (uint32_t b = 0; b < length; b++) bytes[b] = static_cast<uint8_t>(GetWord(b / 4) >> (8 * (b % 4)));
}

std::string cCoordinate::ToDecimal() const {
  std::vector<uint32_t> rest = mWords;
  std::string digits;
  do {  // divide by 10 from the top word down; the remainder is the next digit from the right
    uint64_t remainder = 0;
    for (uint32_t i = static_cast<uint32_t>(rest.size()); i-- > 0;) {
      // The remainder is at most 9, so `part` stays below 10 * 2^32 and its tenth fits in a word.
      const uint64_t part = (remainder << WORD_BITS) | rest[i];
      rest[i] = static_cast<uint32_t>(part / 10);
      remainder = part % 10;
    }
    digits.push_back(static_cast<char>('0' + remainder));
  } while (std::any_of(rest.begin(), rest.end(), [](uint32_t word) { return word != 0; }));
  // The digits were collected lowest first. The loop body runs once before its test, so zero gives
  // "0" and not an empty text.
  return std::string(digits.rbegin(), digits.rend());
}

// The highest word that differs decides. GetWord gives 0 above the narrower number's words, so 5
// in 32 bits equals 5 in 1024 bits.
int cCoordinate::Compare(const cCoordinate& other) const {
  const uint32_t count = std::max(GetWordCount(), other.GetWordCount());
  for (uint32_t i = count; i-- > 0;) {
    if (GetWord(i) != other.GetWord(i)) return GetWord(i) < other.GetWord(i) ? -1 : 1;
  }
  return 0;
}

// The sum is not cut to mBits and a carry out of the top word is dropped, so only a sum in range
// keeps the bits above the width zero.
cCoordinate cCoordinate::Plus(const cCoordinate& other) const {
  cCoordinate sum(mBits);
  uint64_t carry = 0;
  for (uint32_t i = 0; i < GetWordCount(); i++) {
    const uint64_t total = static_cast<uint64_t>(GetWord(i)) + other.GetWord(i) + carry;
    sum.mWords[i] = static_cast<uint32_t>(total);
    carry = total >> WORD_BITS;
  }
  return sum;
}

cCoordinate cCoordinate::Minus(const cCoordinate& other) const {
  cCoordinate difference(mBits);
  uint64_t borrow = 0;
  for (uint32_t i = 0; i < GetWordCount(); i++) {
    // Needs 64 bits, as 0xFFFFFFFF plus a borrow is 2^32. The cast below keeps the low word of the
    // wrapped difference: 0 - 1 gives 0xFFFFFFFF and a borrow of 1.
    const uint64_t subtrahend = other.GetWord(i) + borrow;
    difference.mWords[i] = static_cast<uint32_t>(GetWord(i) - subtrahend);
    borrow = GetWord(i) < subtrahend ? 1 : 0;
  }
  return difference;
}

uint32_t cCoordinate::GetSignificantBits() const {
  for (uint32_t i = GetWordCount(); i-- > 0;) {
    if (mWords[i] != 0) {
      uint32_t bits = 0;
      for (uint32_t word = mWords[i]; word != 0; word >>= 1) bits++;
      // A 5 in word 1 has 3 bits, so the result is 32 + 3 = 35.
      return i * WORD_BITS + bits;
    }
  }
  return 0;
}

double cCoordinate::RatioTo(const cCoordinate& divisor) const {
  const uint32_t significant = divisor.GetSignificantBits();
  if (significant == 0) return 0.0;
  // Both scaled so that the divisor's top word sits near 2^32: no double overflows even at 1024 bits.
  const int shift = static_cast<int>(significant > WORD_BITS ? significant - WORD_BITS : 0);
  double numerator = 0.0, denominator = 0.0;
  const uint32_t count = std::max(GetWordCount(), divisor.GetWordCount());
  for (uint32_t i = 0; i < count; i++) {
    // The same shift applies to both sums, so it cancels in the quotient. A divisor of 1024
    // significant bits gives a shift of 992, which brings its word 31 to exponent 0.
    numerator += std::ldexp(static_cast<double>(GetWord(i)), static_cast<int>(i * WORD_BITS) - shift);
    denominator += std::ldexp(static_cast<double>(divisor.GetWord(i)), static_cast<int>(i * WORD_BITS) - shift);
  }
  return numerator / denominator;
}

std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    std::string field = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t begin = field.find_first_not_of(" \t");
    const size_t end = field.find_last_not_of(" \t");
    // A blank field is kept as an empty one, so there is one field more than commas: "1,,2" gives
    // three, and an empty text gives one.
    fields.push_back(begin == std::string::npos ? "" : field.substr(begin, end - begin + 1));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

std::string Shortened(const std::string& text) {
  const size_t shown = 40;  // enough for a coordinate of 128 bits
  if (text.size() <= shown) return text;
  return text.substr(0, shown) + "... (" + std::to_string(text.size()) + " bytes)";
}

tPoint PointFromBytes(const uint8_t* bytes, const std::vector<uint32_t>& bits) {
  tPoint point;
  for (uint32_t width : bits) {
    point.push_back(cCoordinate::FromBytes(bytes, width));
    // Coordinates lie back to back in whole bytes: after one of 12 bits, the next starts 2 bytes
    // on.
    bytes += (width + 7) / 8;
  }
  return point;
}

void AppendPointBytes(const tPoint& point, const std::vector<uint32_t>& bits, std::vector<uint8_t>& bytes) {
  for (size_t d = 0; d < bits.size(); d++) {
    const size_t at = bytes.size();
    bytes.resize(at + (bits[d] + 7) / 8, 0);
    // A point with too few coordinates leaves zeros in the missing ones. The address is taken
    // after the resize, which may move the buffer.
    if (d < point.size()) point[d].ToBytes(bytes.data() + at, (bits[d] + 7) / 8);
  }
}

bool ParsePoint(const std::string& text, const std::vector<uint32_t>& bits, tPoint& point, std::string& reason) {
  const std::vector<std::string> fields = SplitFields(text);
  if (fields.size() != bits.size()) {
    reason = "'" + Shortened(text) + "' has " + std::to_string(fields.size()) + " coordinates; the tree has " +
             std::to_string(bits.size()) + " dimensions";
    return false;
  }
  // From here on `point` changes, so after a failure it may hold new coordinates before the
  // refused one.
  point.resize(bits.size());
  for (size_t i = 0; i < bits.size(); i++) {
    if (!cCoordinate::Parse(fields[i], bits[i], point[i], reason)) return false;
  }
  return true;
}

bool ParseValue(const std::string& text, int32_t& value, std::string& reason) {
  // ReadDigits knows no sign, so it is taken off first; "-0x10" thus gives -16, and a lone "-"
  // leaves no digits and is refused.
  const bool negative = !text.empty() && text[0] == '-';
  std::vector<uint32_t> magnitude;
  // 33 bits hold 2^31 and every magnitude that is out of range by less than 2^32.
  const tDigits digits = ReadDigits(negative ? text.substr(1) : text, 33, magnitude);
  if (digits == tDigits::NOT_A_NUMBER) {
    reason = text.empty() ? "empty value" : "value '" + Shortened(text) + "' is not a number";
    return false;
  }
  const int64_t size = static_cast<int64_t>(magnitude[0]) | static_cast<int64_t>(magnitude[1]) << 32;
  // Negated in 64 bits before the range test, so that -2147483648 is accepted while 2147483648 is
  // not.
  const int64_t signedValue = negative ? -size : size;
  if (digits == tDigits::TOO_WIDE || signedValue < INT32_MIN || signedValue > INT32_MAX) {
    reason = "value " + text + " is outside -2147483648 .. 2147483647";
    return false;
  }
  value = static_cast<int32_t>(signedValue);
  return true;
}
