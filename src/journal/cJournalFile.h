// The rollback journal's file, as its writer (cJournal) and its readers (cJournalReader) both see it, and the
// mark it keeps in the tree file. Little-endian throughout.
//
// Header: magic, format version, node size, header-area size, committed node count, the committed header
// area as on disk, then a CRC-32 of all of it. It names the commit the journal protects: the journal is of a
// file only while that file's header area is this one, and a rollback cuts the file to the committed nodes.
//
// Records, back to back: kind, payload length, payload, then a CRC-32 of the three seeded with the previous
// record's checksum (the first with the header's), so that no record can be dropped, moved or borrowed from
// another journal without the chain breaking there.
//   SLOT    the slot index and the slot's committed bytes, saved before the slot is first overwritten;
//   SEAL    the number of the batch it closes; a batch is durable once its SEAL is, and only then may the
//           slots of its records be overwritten;
//   COMMIT  the header bytes the commit is about to write at offset 0, sealed before they are written.
//
// Mark: the tree-file bytes MARK_AT..+1, reserved in the header record and outside its checksum, hold 0 at
// every commit. Before the slots of a batch are overwritten they hold MarkOf(sealed batches), durably, so a
// file that lost its journal (a copy, a rename) is known for what it is, and a journal cut short of the
// batches the file relies on is known too.
#pragma once

#include <cstdint>
#include <string>

#include "common/cCoding.h"
#include "platform/cPlatformFile.h"

class cJournalFile {
 public:
  static const uint32_t MAGIC = 0x4C4E524A;  // "JRNL"
  static const uint32_t VERSION = 2;
  // Offsets of the header's fixed fields; the magic and the version lead every format of the journal.
  static const uint32_t MAGIC_AT = 0;
  static const uint32_t VERSION_AT = 4;
  static const uint32_t NODE_SIZE_AT = 8;
  static const uint32_t HEADER_SIZE_AT = 12;
  static const uint32_t COUNT_AT = 16;
  static const uint32_t LEAD_SIZE = 8;    // magic and version
  static const uint32_t FIXED_SIZE = 20;  // the fixed fields, in front of the header area
  static const uint32_t CHECKSUM_SIZE = 4;
  // A record: kind and payload length, the payload, its checksum.
  static const uint32_t KIND_AT = 0;
  static const uint32_t LENGTH_AT = 4;
  static const uint32_t RECORD_FIXED_SIZE = 8;
  static const uint32_t INDEX_SIZE = 4;  // of a SLOT payload, in front of the old bytes
  static const uint32_t SEAL_SIZE = 4;   // a SEAL payload: the batch number
  enum eKind : uint32_t { SLOT = 1, SEAL = 2, COMMIT = 3 };
  // The mark in the tree file.
  static const uint32_t MARK_AT = 258;
  static const uint32_t MARK_SIZE = 2;

  // "<real path of the tree file>.journal": every name of one file finds the same journal.
  static std::string NameOf(const char* treeName);
  // Where a journal that is never to be applied is put: "<journal>.stale".
  static std::string StaleNameOf(const std::string& journalName);
  static uint32_t HeaderLength(uint32_t headerSize) { return FIXED_SIZE + headerSize + CHECKSUM_SIZE; }
  static uint32_t RecordLength(uint32_t payload) { return RECORD_FIXED_SIZE + payload + CHECKSUM_SIZE; }
  static uint32_t SlotRecordLength(uint32_t nodeSize) { return RecordLength(INDEX_SIZE + nodeSize); }
  static int64_t SlotOffset(uint32_t headerSize, uint32_t nodeSize, uint32_t index) {
    return headerSize + static_cast<int64_t>(index) * nodeSize;
  }
  // The mark of a file whose slots rely on `batches` sealed batches: 0 for none, else 1 to 65535, cycling.
  static uint16_t MarkOf(uint32_t batches) {
    return batches == 0 ? 0 : static_cast<uint16_t>((batches - 1) % 0xFFFF + 1);
  }
  static uint16_t GetMark(const uint8_t* headerArea) {
    return static_cast<uint16_t>(headerArea[MARK_AT] | headerArea[MARK_AT + 1] << 8);
  }
  static void PutMark(uint8_t* bytes, uint16_t mark) {
    bytes[0] = static_cast<uint8_t>(mark);
    bytes[1] = static_cast<uint8_t>(mark >> 8);
  }

  // Assembles a journal header into `bytes` (HeaderLength bytes); returns its checksum.
  static uint32_t PutHeader(uint8_t* bytes, uint32_t nodeSize, uint32_t headerSize, uint32_t committedCount,
                            const uint8_t* headerArea);
  // The checksum of a header whose fixed fields and header area lie apart.
  static uint32_t HeaderChecksum(const uint8_t* fixed, const uint8_t* headerArea, uint32_t headerSize);
  // Puts kind and length in front of the `payload` bytes already at `record` + RECORD_FIXED_SIZE and the
  // checksum behind them, chained to `previous`; returns the record's checksum.
  static uint32_t SealRecord(uint8_t* record, eKind kind, uint32_t payload, uint32_t previous);
  // The checksum a record with its kind, length and payload at `record` carries after `previous`.
  static uint32_t RecordChecksum(const uint8_t* record, uint32_t payload, uint32_t previous);

  // The journal's words, in the coder of every stored format.
  static void PutWord(uint8_t* bytes, uint32_t value) { EncodeFixed32(bytes, value); }
  static uint32_t GetWord(const uint8_t* bytes) { return DecodeFixed32(bytes); }
  // Reads `count` bytes the file is known to hold: fewer is a failure, not the end of the file.
  static bool ReadWhole(cPlatformFile& file, uint8_t* buffer, uint32_t count);
  static bool WriteWhole(cPlatformFile& file, const uint8_t* buffer, uint32_t count);
  // Removes the file and makes the removal durable.
  static bool RemoveDurably(const std::string& name);
};
