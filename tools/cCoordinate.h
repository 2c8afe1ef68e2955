// One coordinate as the tree stores it: an unsigned number of its dimension's bit width (up to 1024 bits)
// in little-endian 32-bit words. The tool parses, compares and scales coordinates with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class cCoordinate {
 public:
  cCoordinate() = default;
  // Zero, in as many words as `bits` needs.
  explicit cCoordinate(uint32_t bits);
  // 2^bits - 1: the largest coordinate of `bits` bits.
  static cCoordinate Largest(uint32_t bits);

  // Decimal or 0x hexadecimal digits; false with `reason` set when `text` is no such number or does not fit
  // in `bits` bits.
  static bool Parse(const std::string& text, uint32_t bits, cCoordinate& result, std::string& reason);

  // The `bits`-bit number in ceil(bits / 8) bytes at `bytes`, least significant first (bits above the
  // width are dropped).
  static cCoordinate FromBytes(const uint8_t* bytes, uint32_t bits);
  // Into `length` bytes at `bytes`, least significant first (the index API's byte form takes
  // ceil(bits / 8)); bits beyond them are dropped.
  void ToBytes(uint8_t* bytes, uint32_t length) const;
  std::string ToDecimal() const;

  uint32_t GetBits() const { return mBits; }
  uint32_t GetWordCount() const { return static_cast<uint32_t>(mWords.size()); }
  uint32_t GetWord(uint32_t order) const { return order < mWords.size() ? mWords[order] : 0; }
  void SetWord(uint32_t order, uint32_t value) { mWords[order] = value; }

  // -1, 0 or 1; widths may differ.
  int Compare(const cCoordinate& other) const;
  bool operator<(const cCoordinate& other) const { return Compare(other) < 0; }
  bool operator==(const cCoordinate& other) const { return Compare(other) == 0; }
  // this + other and this - other, in this coordinate's width (the caller keeps them in range).
  cCoordinate Plus(const cCoordinate& other) const;
  cCoordinate Minus(const cCoordinate& other) const;
  // The highest set bit plus one; 0 for zero.
  uint32_t GetSignificantBits() const;
  // this ÷ divisor as a double, exact enough to draw with; 0 when the divisor is 0.
  double RatioTo(const cCoordinate& divisor) const;

 private:
  std::vector<uint32_t> mWords;  // word i holds bits 32i .. 32i+31
  uint32_t mBits = 0;
};

// A point: one coordinate per dimension.
typedef std::vector<cCoordinate> tPoint;

// A point in the index API's byte form of the space `bits` (one width per dimension), and back: appended
// to `bytes`.
tPoint PointFromBytes(const uint8_t* bytes, const std::vector<uint32_t>& bits);
void AppendPointBytes(const tPoint& point, const std::vector<uint32_t>& bits, std::vector<uint8_t>& bytes);
// "x,y,..." with exactly one coordinate per entry of `bits`; false with `reason` set otherwise.
bool ParsePoint(const std::string& text, const std::vector<uint32_t>& bits, tPoint& point, std::string& reason);
// A signed 32-bit value in decimal (or 0x hexadecimal) digits, optionally with a leading '-'.
bool ParseValue(const std::string& text, int32_t& value, std::string& reason);
// `text` for a message, cut to a readable length (its size said) when it is long.
std::string Shortened(const std::string& text);
// Splits at every comma and trims blanks around each field.
std::vector<std::string> SplitFields(const std::string& text);
