// A temporary file of point records beside the build's target: written once from front to back, then
// read once from front to back. Where the system lets an open file lose its name, it loses it at once, so
// that not even a killed build leaves it behind; elsewhere it is removed when closed or destroyed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bulk/cBulkStatus.h"
#include "platform/cPlatformFile.h"

class cRunFile {
 public:
  cRunFile() = default;
  cRunFile(const cRunFile&) = delete;
  cRunFile& operator=(const cRunFile&) = delete;
  ~cRunFile();  // closes and removes

  bool Create(const std::string& target, cBulkStatus& status);
  // Appends `bytes` bytes; `buffer` is the caller's and may be reused at once.
  bool Write(const uint8_t* bytes, size_t count, cBulkStatus& status);
  // Ends writing; reads then start at the front, through a buffer of `bufferBytes` (at least one record).
  bool StartReading(size_t bufferBytes, cBulkStatus& status);
  // The next `count` bytes (at most the buffer's size), valid until the next call; null on a read failure
  // or when fewer remain.
  const uint8_t* Next(size_t count, cBulkStatus& status);
  bool AtEnd() const { return mReadOffset == mLength && mBufferStart == mBufferEnd; }
  uint64_t GetLength() const { return mLength; }

 private:
  bool Fill(cBulkStatus& status);
  void Discard();

  cPlatformFile mFile;
  std::string mName;
  bool mNamed = false;   // the name still exists on disk
  uint64_t mLength = 0;  // bytes written
  uint64_t mReadOffset = 0;
  std::vector<uint8_t> mBuffer;
  size_t mBufferStart = 0;  // unread bytes of mBuffer: [mBufferStart, mBufferEnd)
  size_t mBufferEnd = 0;
};
