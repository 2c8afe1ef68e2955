/*
 * Reads a tree file's header in two passes, since the size of the whole area is itself a field of
 * the fixed record. The first pass reads and checks that record; only then is its area size used
 * to read the full area and parse the space descriptor behind it. The first failure ends the read
 * with its own status, and the caller's header may by then be partly filled.
 */
#include "api/cStoredHeader.h"

#include <cstdint>
#include <vector>

#include "header/cLimits.h"
#include "platform/cPlatformFile.h"
#include "platform/cSystemError.h"
#include "stream/cCharStream.h"
#include "validate/cHeaderValidator.h"

namespace {

// Reads `count` bytes from the start of the file into `stream`, positioned at 0.
bool ReadStart(cPlatformFile& file, uint32_t count, cCharStream& stream) {
  std::vector<uint8_t> bytes(count);
  uint32_t done = 0;
  int64_t position = 0;
  // A read that ends early counts as a failure even when the system reports none, so the stream
  // never receives a partial record.
  if (!file.Seek(0, cPlatformFile::FILE_BEGIN, &position) || !file.Read(bytes.data(), count, &done) || done != count) {
    return false;
  }
  stream.SetPosition(0);
  if (!stream.Write(bytes.data(), count)) return false;
  stream.SetPosition(0);
  return true;
}

cStatus Damaged(const std::string& path, const std::string& what) {
  return cStatus(KV_CORRUPTION, path + ": " + what);
}

// Why the file could not be opened for reading, with the system's text.
cStatus Unopened(const std::string& path, int code) {
  if (cSystemError::IsHeldElsewhere(code)) {
    return cStatus(KV_BUSY, path + ": in use by another process that writes it", code);
  }
  const std::string what = cSystemError::IsMissing(code) ? ": no such file (" : ": cannot open (";
  return cStatus(KV_IO_ERROR, path + what + cSystemError::Text(code) + ")", code);
}

}  // namespace

cStatus cStoredHeader::Read(const std::string& path, cRTreeHeader& header, cPlatformFile::eSharing sharing) {
  cPlatformFile file;
  if (!file.Open(path.c_str(), false, cPlatformFile::OPEN_EXISTING, sharing)) return Unopened(path, file.GetError());
  int64_t size = 0;
  if (!file.GetSize(&size)) {
    return cStatus(KV_IO_ERROR, path + ": cannot read its size (" + cSystemError::Text(file.GetError()) + ")", file.GetError());
  }
  cCharStream stream;
  const bool read = size >= cTreeHeader::RECORD_SIZE && ReadStart(file, cTreeHeader::RECORD_SIZE, stream);
  // Separates a read the system refused from a file that is merely too short: the first is an I/O
  // error, the second falls through to the corruption status below.
  if (!read && size >= cTreeHeader::RECORD_SIZE && file.GetError() != 0) {
    return cStatus(KV_IO_ERROR, path + ": cannot read (" + cSystemError::Text(file.GetError()) + ")",  // a directory
                   file.GetError());
  }
  if (!read || !header.Read(&stream)) {
    return Damaged(path, "not a tree file (too short for a header)");
  }
  // The check runs on the raw record still in the stream, while the parsed magic only decides
  // whether the message speaks of a damaged header or of no tree file at all.
  if (const char* problem = cHeaderValidator::FindRecordProblem(stream.GetBuffer())) {
    return Damaged(path, (cTreeHeader::IsValidMagic(header.mMagic) ? "damaged header (" : "not a tree file (") +
                             std::string(problem) + ")");
  }
  const uint32_t areaSize = header.mHeaderSize;
  // The size comes from the file, so it is bounded before ReadStart allocates that many bytes. An
  // area of 200 bytes cannot hold the 260-byte record, and one of 4096 cannot lie in a file of
  // 3000.
  if (areaSize < cTreeHeader::RECORD_SIZE || areaSize > cLimits::MAX_AREA_SIZE || areaSize > size) {
    return Damaged(path, "damaged header (header area of " + std::to_string(areaSize) + " bytes)");
  }
  if (!ReadStart(file, areaSize, stream)) {
    return cStatus(KV_IO_ERROR, path + ": cannot read the header area (" + cSystemError::Text(file.GetError()) + ")",
                   file.GetError());
  }
  // ReadStart leaves the stream at 0, and the area was read from the file's start, so the record
  // must be skipped to reach the descriptor.
  stream.SetPosition(cTreeHeader::RECORD_SIZE);
  if (!header.ReadExtension(&stream)) return Damaged(path, "damaged header (space descriptor)");
  if (const char* problem = cHeaderValidator::FindSpaceProblem(header)) {
    return Damaged(path, "damaged header (" + std::string(problem) + ")");
  }
  return cStatus();
}
