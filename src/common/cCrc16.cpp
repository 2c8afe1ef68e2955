/*
 * Folds bytes into a 16-bit checksum with one table lookup per byte; the table is computed at
 * compile time.
 */
#include "common/cCrc16.h"

#include <array>

namespace {

constexpr uint16_t REFLECTED_POLYNOMIAL = 0x8408;

constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> table{};
  for (uint32_t byte = 0; byte < 256; byte++) {
    // For byte 1 the first step gives 0x8408, and after all eight the entry is 0x1189.
    uint16_t crc = static_cast<uint16_t>(byte);
    for (int bit = 0; bit < 8; bit++) {
      crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ REFLECTED_POLYNOMIAL : crc >> 1);
    }
    table[byte] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> TABLE = MakeTable();

}  // namespace

uint16_t Crc16Kermit(const uint8_t* data, uint16_t length, uint16_t initial) {
  uint16_t crc = initial;
  // The reflected form consumes the low byte first, hence the right shift.
  for (uint16_t i = 0; i < length; i++) crc = static_cast<uint16_t>((crc >> 8) ^ TABLE[(crc ^ data[i]) & 0xFF]);
  return crc;
}
