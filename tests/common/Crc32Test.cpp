#include <gtest/gtest.h>

#include <cstring>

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
    EXPECT_EQ(Crc32(Bytes(text) + cut, length - cut, Crc32(Bytes(text), cut, 0)), 0x414FA339u) << cut;
  }
}

}  // namespace
