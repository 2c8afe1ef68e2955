/*
 * Checks the table-driven or stepped checksum from three sides: known check values, a text fed in
 * two pieces, and a slow bitwise reference over many lengths and start offsets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/cCrc32.h"

namespace {

const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

TEST(Crc32, MatchesTheStandardCheckValues) {
  EXPECT_EQ(Crc32(Bytes("123456789"), 9, 0), 0xCBF43926u);
  EXPECT_EQ(Crc32(Bytes(""), 0, 0), 0u);
  EXPECT_EQ(Crc32(Bytes("a"), 1, 0), 0xE8B7BE43u);
}

TEST(Crc32, ContinuesOverPiecesAsOverTheWhole) {
  const char* text = "The quick brown fox jumps over the lazy dog";
  const size_t length = std::strlen(text);
  for (size_t cut = 0; cut <= length; cut++) {
    // The last argument carries the checksum of the bytes before the cut. The first and last cuts
    // make one piece empty, which must leave the value unchanged.
    EXPECT_EQ(Crc32(Bytes(text) + cut, length - cut, Crc32(Bytes(text), cut, 0)), 0x414FA339u) << cut;
  }
}

// The checksum a bit at a time, straight from the polynomial.
uint32_t BitwiseCrc32(const uint8_t* data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; i++) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// The eight-byte steps meet every length around their width and every alignment of the start.
TEST(Crc32, EqualsTheBitwiseChecksumAtEveryLengthAndAlignment) {
  std::vector<uint8_t> bytes(300);
  uint32_t state = 12345;
  for (uint8_t& byte : bytes) {
    // A fixed generator gives the same bytes on every run.
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  for (size_t start = 0; start < 8; start++) {
    // Past 40 the length grows by 37, which is 5 more modulo 8, so the tail left after eight-byte
    // steps keeps changing.
    for (size_t length = 0; start + length <= bytes.size(); length += (length < 40 ? 1 : 37)) {
      EXPECT_EQ(Crc32(bytes.data() + start, length, 0), BitwiseCrc32(bytes.data() + start, length))
          << "start " << start << ", length " << length;
    }
  }
}

}  // namespace
