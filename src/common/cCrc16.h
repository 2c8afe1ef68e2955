// CRC-16/KERMIT (reflected polynomial 0x8408, no final XOR): the checksum of the tree header record.
#pragma once

#include <cstdint>

// Continues the checksum `initial` over `length` bytes; a length of 0 returns `initial`.
uint16_t Crc16Kermit(const uint8_t* data, uint16_t length, uint16_t initial);
