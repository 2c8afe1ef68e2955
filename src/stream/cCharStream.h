// Memory stream in which a header area or a node record is assembled before it moves to the file in one
// call, and parsed after it was read in one call. It never grows: what does not fit is cut and reported.
#pragma once

#include <cstring>

#include "stream/cStream.h"

class cCharStream : public cStream {
 public:
  static const uint32_t CAPACITY = 131072;

  cCharStream();
  cCharStream(const cCharStream& other);

  bool Open(const char* name, int mode) override;
  // Final and inline: record codecs that know they write a memory stream call these without dispatch.
  bool Write(const void* buffer, uint32_t count, uint32_t* done = nullptr) final {
    if (mPosition > mLength) {
      if (done) *done = 0xFFFFFFFFu;
      return false;
    }
    const uint32_t n = static_cast<uint64_t>(mPosition) + count < mCapacity ? count : mCapacity - mPosition;
    Copy(mBuffer + mPosition, buffer, n);
    mPosition += n;
    mLength = mPosition;
    if (done) *done = n;
    return n == count;
  }
  bool Read(void* buffer, uint32_t count, uint32_t* done = nullptr) final {
    if (mPosition >= mLength) {
      if (done) *done = 0xFFFFFFFFu;
      return false;
    }
    const uint32_t n = static_cast<uint64_t>(mPosition) + count < mLength ? count : mLength - mPosition;
    Copy(buffer, mBuffer + mPosition, n);
    mPosition += n;
    if (done) *done = n;
    return n == count;
  }
  uint64_t GetUnreadBytes() override;

  void SetPosition(uint32_t position) { mPosition = position; }
  // Fills the buffer with `count` bytes of `source`; the length is `count` whatever the read delivered.
  bool ReadFrom(cStream* source, uint32_t count, uint32_t* done = nullptr);
  // Writes the first `count` bytes of the buffer (all valid ones for 0xFFFFFFFF) to `target`.
  bool WriteTo(cStream* target, uint32_t count);

  uint32_t GetLength() const { return mLength; }
  uint32_t GetCursor() const { return mPosition; }
  uint8_t* GetBuffer() { return mBuffer; }

 private:
  // A 32-bit word, the commonest field of a record, moves without a library call.
  static void Copy(void* to, const void* from, uint32_t count) {
    if (count == sizeof(uint32_t)) {
      std::memcpy(to, from, sizeof(uint32_t));
    } else {
      std::memcpy(to, from, count);
    }
  }

  uint8_t mBuffer[CAPACITY];
  uint32_t mLength;    // bytes of valid data
  uint32_t mPosition;  // offset of the next read or write
  uint32_t mCapacity;
};
