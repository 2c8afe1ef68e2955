#include "common/cCrc32.h"

#include <array>

namespace {

constexpr uint32_t REFLECTED_POLYNOMIAL = 0xEDB88320;

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t byte = 0; byte < 256; byte++) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? (crc >> 1) ^ REFLECTED_POLYNOMIAL : crc >> 1;
    table[byte] = crc;
  }
  return table;
}

constexpr std::array<uint32_t, 256> TABLE = MakeTable();

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t initial) {
  uint32_t crc = ~initial;
  for (size_t i = 0; i < length; i++) crc = (crc >> 8) ^ TABLE[(crc ^ data[i]) & 0xFF];
  return ~crc;
}
