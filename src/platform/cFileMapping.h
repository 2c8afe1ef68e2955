// A read-only view of the first bytes of an open file, so that a read copies from memory instead of calling
// the system. The view keeps the length the file had when it was made: bytes the file gains later lie
// beyond it, and bytes it loses later must never be read through it. A page touched past the file's end, or
// one the disk fails to deliver, ends the process with a signal (an exception on Windows), where a read call
// would have failed: only a file whose length cannot change under the view is mapped.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/cPlatformFile.h"

class cFileMapping {
 public:
  cFileMapping() = default;
  cFileMapping(const cFileMapping&) = delete;
  cFileMapping& operator=(const cFileMapping&) = delete;
  ~cFileMapping() { Unmap(); }

  // Maps the first `maxBytes` bytes of `file`, or the whole file when it is shorter, after unmapping any
  // earlier view. False, with nothing mapped, when the file is empty or the system refuses (no address
  // space for it, say): the caller reads through calls instead.
  bool Map(const cPlatformFile& file, uint64_t maxBytes);
  void Unmap();
  bool IsMapped() const { return mBytes != nullptr; }
  uint64_t GetLength() const { return mLength; }
  // Copies the `count` bytes at `offset` into `buffer` when they all lie within the view; false, copying
  // nothing, otherwise.
  bool Copy(uint64_t offset, void* buffer, uint32_t count) const {
    if (count > mLength || offset > mLength - count) return false;
    std::memcpy(buffer, mBytes + offset, count);
    return true;
  }
  // Whether a view keeps other holders of the file from cutting it short (Windows), so that a file shared
  // with a writer must not be mapped.
  static const bool BLOCKS_TRUNCATION;

 private:
  const uint8_t* mBytes = nullptr;  // the view; null when nothing is mapped
  uint64_t mLength = 0;             // bytes of the view
};
