// The rollback journal's file, as its writer (cJournal) and its recovery (cJournalRecovery) both see it.
// Little-endian: a header of magic, format version, node size, header-area size and committed node count,
// then the committed header area and a CRC-32 of all of it; then slot records of slot index, the slot's old
// bytes and a CRC-32 of both, seeded with the header's checksum so that a record belongs to its header.
#pragma once

#include <cstdint>
#include <string>

#include "common/cCoding.h"
#include "platform/cPlatformFile.h"

class cJournalFile {
 public:
  static const uint32_t MAGIC = 0x4C4E524A;  // "JRNL"
  static const uint32_t VERSION = 1;
  // Offsets of the header's fixed fields; the magic and the version lead every format of the journal.
  static const uint32_t MAGIC_AT = 0;
  static const uint32_t VERSION_AT = 4;
  static const uint32_t NODE_SIZE_AT = 8;
  static const uint32_t HEADER_SIZE_AT = 12;
  static const uint32_t COUNT_AT = 16;
  static const uint32_t LEAD_SIZE = 8;    // magic and version
  static const uint32_t FIXED_SIZE = 20;  // the fixed fields, in front of the header area
  static const uint32_t INDEX_SIZE = 4;   // of a slot record, in front of the old bytes
  static const uint32_t CHECKSUM_SIZE = 4;

  static std::string NameOf(const char* treeName);
  static uint32_t HeaderLength(uint32_t headerSize) { return FIXED_SIZE + headerSize + CHECKSUM_SIZE; }
  static uint32_t RecordLength(uint32_t nodeSize) { return INDEX_SIZE + nodeSize + CHECKSUM_SIZE; }
  static int64_t SlotOffset(uint32_t headerSize, uint32_t nodeSize, uint32_t index) {
    return headerSize + static_cast<int64_t>(index) * nodeSize;
  }

  // Assembles a journal header into `bytes` (HeaderLength bytes); returns its checksum.
  static uint32_t PutHeader(uint8_t* bytes, uint32_t nodeSize, uint32_t headerSize, uint32_t committedCount,
                            const uint8_t* headerArea);
  // The checksum of a header whose fixed fields and header area lie apart.
  static uint32_t HeaderChecksum(const uint8_t* fixed, const uint8_t* headerArea, uint32_t headerSize);
  // The checksum of a record whose index and old bytes are in place, under the header checksum `seed`.
  static uint32_t RecordChecksum(const uint8_t* record, uint32_t nodeSize, uint32_t seed);

  // The journal's words, in the coder of every stored format.
  static void PutWord(uint8_t* bytes, uint32_t value) { EncodeFixed32(bytes, value); }
  static uint32_t GetWord(const uint8_t* bytes) { return DecodeFixed32(bytes); }
  // Reads `count` bytes the file is known to hold: fewer is a failure, not the end of the file.
  static bool ReadWhole(cPlatformFile& file, uint8_t* buffer, uint32_t count);
  static bool WriteWhole(cPlatformFile& file, const uint8_t* buffer, uint32_t count);
  // Removes the file and makes the removal durable.
  static bool RemoveDurably(const std::string& name);
};
