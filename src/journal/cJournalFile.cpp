/*
 * Lays out the journal's header and records and computes the checksums that chain them.
 * PutHeader's result seeds the first SealRecord and each result seeds the next, so the caller must
 * carry the value along in file order.
 */
#include "journal/cJournalFile.h"

#include <cstring>

#include "common/cCrc32.h"

std::string cJournalFile::NameOf(const char* treeName) {
  std::string path;
  // A path that cannot be resolved is used as given.
  return (cPlatformFile::RealPath(treeName, &path) ? path : std::string(treeName)) + ".journal";
}

std::string cJournalFile::StaleNameOf(const std::string& journalName) { return journalName + ".stale"; }

uint32_t cJournalFile::PutHeader(uint8_t* bytes, uint32_t nodeSize, uint32_t headerSize, uint32_t committedCount,
                                 const uint8_t* headerArea) {
  PutWord(bytes + MAGIC_AT, MAGIC);
  PutWord(bytes + VERSION_AT, VERSION);
  PutWord(bytes + NODE_SIZE_AT, nodeSize);
  PutWord(bytes + HEADER_SIZE_AT, headerSize);
  PutWord(bytes + COUNT_AT, committedCount);
  std::memcpy(bytes + FIXED_SIZE, headerArea, headerSize);
  const uint32_t checksum = HeaderChecksum(bytes, bytes + FIXED_SIZE, headerSize);
  PutWord(bytes + FIXED_SIZE + headerSize, checksum);
  return checksum;
}

uint32_t cJournalFile::HeaderChecksum(const uint8_t* fixed, const uint8_t* headerArea, uint32_t headerSize) {
  // The CRC of the fixed fields seeds that of the header area, so the two need not be contiguous.
  return Crc32(headerArea, headerSize, Crc32(fixed, FIXED_SIZE, 0));
}

uint32_t cJournalFile::SealRecord(uint8_t* record, eKind kind, uint32_t payload, uint32_t previous) {
  PutWord(record + KIND_AT, kind);
  PutWord(record + LENGTH_AT, payload);
  // Kind and length must be in place first, as the checksum covers them. A 4100-byte payload is
  // summed over 4108 bytes, with the checksum stored at offset 4108.
  const uint32_t checksum = RecordChecksum(record, payload, previous);
  PutWord(record + RECORD_FIXED_SIZE + payload, checksum);
  return checksum;
}

uint32_t cJournalFile::RecordChecksum(const uint8_t* record, uint32_t payload, uint32_t previous) {
  return Crc32(record, RECORD_FIXED_SIZE + payload, previous);
}

bool cJournalFile::ReadWhole(cPlatformFile& file, uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  // A read can succeed with fewer bytes, hence the count test.
  return file.Read(buffer, count, &done) && done == count;
}

bool cJournalFile::WriteWhole(cPlatformFile& file, const uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  return file.Write(buffer, count, &done) && done == count;
}

bool cJournalFile::RemoveDurably(const std::string& name) {
  // False can also mean that the file is gone but its directory could not be synced.
  return cPlatformFile::Remove(name.c_str(), nullptr) && cPlatformFile::SyncDirectoryOf(name.c_str());
}
