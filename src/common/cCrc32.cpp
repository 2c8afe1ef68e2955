#include "common/cCrc32.h"

#include <array>

namespace {

constexpr uint32_t REFLECTED_POLYNOMIAL = 0xEDB88320;
constexpr size_t SLICES = 8;  // bytes folded in per step

// TABLES[0] is the byte-at-a-time table; TABLES[k][b] is the checksum of byte b followed by k zero bytes,
// so that eight table lookups, independent of each other, fold in eight bytes at once.
constexpr std::array<std::array<uint32_t, 256>, SLICES> MakeTables() {
  std::array<std::array<uint32_t, 256>, SLICES> tables{};
  for (uint32_t byte = 0; byte < 256; byte++) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? (crc >> 1) ^ REFLECTED_POLYNOMIAL : crc >> 1;
    tables[0][byte] = crc;
  }
  for (size_t k = 1; k < SLICES; k++) {
    for (uint32_t byte = 0; byte < 256; byte++) {
      const uint32_t previous = tables[k - 1][byte];
      tables[k][byte] = (previous >> 8) ^ tables[0][previous & 0xFF];
    }
  }
  return tables;
}

constexpr std::array<std::array<uint32_t, 256>, SLICES> TABLES = MakeTables();

uint32_t LittleWord(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t initial) {
  uint32_t crc = ~initial;
  size_t i = 0;
  for (; i + SLICES <= length; i += SLICES) {
    const uint32_t low = crc ^ LittleWord(data + i);
    const uint32_t high = LittleWord(data + i + 4);
    crc = TABLES[7][low & 0xFF] ^ TABLES[6][(low >> 8) & 0xFF] ^ TABLES[5][(low >> 16) & 0xFF] ^ TABLES[4][low >> 24] ^
          TABLES[3][high & 0xFF] ^ TABLES[2][(high >> 8) & 0xFF] ^ TABLES[1][(high >> 16) & 0xFF] ^ TABLES[0][high >> 24];
  }
  for (; i < length; i++) crc = (crc >> 8) ^ TABLES[0][(crc ^ data[i]) & 0xFF];
  return ~crc;
}
