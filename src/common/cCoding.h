// Little-endian fixed-width words in byte arrays: the one coder of every stored format (the header record,
// the journal file and the checks on raw records read and write their words through it).
#pragma once

#include <cstdint>

inline void EncodeFixed16(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

inline void EncodeFixed32(uint8_t* bytes, uint32_t value) {
  for (uint32_t i = 0; i < 4; i++) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint16_t DecodeFixed16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

inline uint32_t DecodeFixed32(const uint8_t* bytes) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4; i++) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return value;
}
