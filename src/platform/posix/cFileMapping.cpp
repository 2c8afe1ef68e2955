/*
 * Maps a file's leading bytes read-only; the old view goes first, so a refused Map leaves nothing
 * mapped.
 */
#include "platform/cFileMapping.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "platform/cFaultInjector.h"

// POSIX lets a mapped file shrink; touching a page wholly past the new end then raises SIGBUS.
const bool cFileMapping::BLOCKS_TRUNCATION = false;

// A refusal records no system error: the reads that follow go through calls, and report their own.
bool cFileMapping::Map(const cPlatformFile& file, uint64_t maxBytes) {
  Unmap();
  const int fd = static_cast<int>(file.mHandle);
  struct stat status;
  if (!file.IsOpen() || ::fstat(fd, &status) != 0 || status.st_size <= 0) return false;
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  // A 10-byte file with maxBytes 4 maps 4 bytes; maxBytes 0 is refused below, as mmap rejects
  // length zero.
  const uint64_t length = size < maxBytes ? size : maxBytes;
  if (length == 0 || length > SIZE_MAX || cFaultInjector::Strikes(cFaultInjector::FAIL_MAP)) return false;
  void* view = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) return false;
  mBytes = static_cast<const uint8_t*>(view);
  mLength = length;
  return true;
}

void cFileMapping::Unmap() {
  if (mBytes == nullptr) return;
  ::munmap(const_cast<uint8_t*>(mBytes), static_cast<size_t>(mLength));
  mBytes = nullptr;
  mLength = 0;
}
