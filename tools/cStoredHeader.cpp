/*
 * Checks a tree file's header in stages, each of which has to pass before the next relies on its
 * values. The fixed-size record is read and checked first, because it holds the length of the
 * whole header area. That length is then bounded, the area is read again from the start of the
 * file, and the extension is parsed and checked. `header` is filled along the way, so its contents
 * count only when the result is true.
 */
#include "cStoredHeader.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "header/cLimits.h"
#include "platform/cPlatformFile.h"
#include "stream/cCharStream.h"
#include "validate/cHeaderValidator.h"

namespace {

// Reads `count` bytes from the start of the file into `stream`, positioned at 0.
bool ReadStart(cPlatformFile& file, uint32_t count, cCharStream& stream) {
  std::vector<uint8_t> bytes(count);
  uint32_t done = 0;
  int64_t position = 0;
  // A short read counts as a failure, so the stream never receives a partly filled buffer.
  if (!file.Seek(0, cPlatformFile::FILE_BEGIN, &position) || !file.Read(bytes.data(), count, &done) || done != count) {
    return false;
  }
  stream.SetPosition(0);
  if (!stream.Write(bytes.data(), count)) return false;
  stream.SetPosition(0);
  return true;
}

}  // namespace

bool cStoredHeader::Read(const std::string& path, cRTreeHeader& header, std::string& error) {
  if (!cPlatformFile::Exists(path.c_str())) {
    error = path + ": no such file";
    return false;
  }
  cPlatformFile file;
  if (!file.Open(path.c_str(), false, cPlatformFile::OPEN_EXISTING)) {
    const int code = file.GetError();
    error = path + (code == EWOULDBLOCK ? ": in use by another process that writes it"
                                        : ": cannot open (" + std::string(std::strerror(code)) + ")");
    return false;
  }
  int64_t size = 0;
  if (!file.GetSize(&size)) {
    error = path + ": cannot read its size (" + std::strerror(file.GetError()) + ")";
    return false;
  }
  cCharStream stream;
  if (size < cTreeHeader::RECORD_SIZE || !ReadStart(file, cTreeHeader::RECORD_SIZE, stream) || !header.Read(&stream)) {
    error = path + ": not a tree file (too short for a header)";
    return false;
  }
  // The check works on the raw record bytes; the magic only picks the wording, damaged tree file
  // or no tree file.
  if (const char* problem = cHeaderValidator::FindRecordProblem(stream.GetBuffer())) {
    error = path + (cTreeHeader::IsValidMagic(header.mMagic) ? ": damaged header (" : ": not a tree file (") + problem +
            ")";
    return false;
  }
  const uint32_t areaSize = header.mHeaderSize;
  // Bounded before ReadStart allocates that many bytes, so a damaged length cannot ask for a huge
  // buffer.
  if (areaSize < cTreeHeader::RECORD_SIZE || areaSize > cLimits::MAX_AREA_SIZE || areaSize > size) {
    error = path + ": damaged header (header area of " + std::to_string(areaSize) + " bytes)";
    return false;
  }
  if (!ReadStart(file, areaSize, stream)) {
    error = path + ": cannot read the header area";
    return false;
  }
  // The second read put the record at the front of the stream again, so parsing resumes just
  // behind it.
  stream.SetPosition(cTreeHeader::RECORD_SIZE);
  if (!header.ReadExtension(&stream)) {
    error = path + ": damaged header (space descriptor)";
    return false;
  }
  if (const char* problem = cHeaderValidator::FindSpaceProblem(header)) {
    error = path + ": damaged header (" + problem + ")";
    return false;
  }
  return true;
}
