// CRC-32 (reflected polynomial 0xEDB88320, initial and final value inverted): the checksum of the rollback
// journal's header and slot records.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues the checksum `initial` (0 to start) over `length` bytes; a length of 0 returns `initial`.
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t initial);
