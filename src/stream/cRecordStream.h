// Memory stream over bytes its caller owns: a node record is parsed where it lies in a cache slot, or
// assembled in it, without a copy. It never grows: what does not fit is cut and reported. Its calls are
// inline and not virtual, for the record codecs that run on every node a cache loads or stores.
#pragma once

#include <cstdint>
#include <cstring>

class cRecordStream {
 public:
  // `capacity` bytes at `bytes`, of which the first `length` hold data.
  cRecordStream(uint8_t* bytes, uint32_t capacity, uint32_t length)
      : mBytes(bytes), mLength(length), mPosition(0), mCapacity(capacity) {}

  bool Write(const void* buffer, uint32_t count, uint32_t* done = nullptr) {
    if (mPosition > mLength) {
      if (done) *done = 0xFFFFFFFFu;
      return false;
    }
    const uint32_t n = static_cast<uint64_t>(mPosition) + count < mCapacity ? count : mCapacity - mPosition;
    Copy(mBytes + mPosition, buffer, n);
    mPosition += n;
    mLength = mPosition;
    if (done) *done = n;
    return n == count;
  }
  bool Read(void* buffer, uint32_t count, uint32_t* done = nullptr) {
    if (mPosition >= mLength) {
      if (done) *done = 0xFFFFFFFFu;
      return false;
    }
    const uint32_t n = static_cast<uint64_t>(mPosition) + count < mLength ? count : mLength - mPosition;
    Copy(buffer, mBytes + mPosition, n);
    mPosition += n;
    if (done) *done = n;
    return n == count;
  }

  void SetPosition(uint32_t position) { mPosition = position; }
  void SetLength(uint32_t length) { mLength = length < mCapacity ? length : mCapacity; }
  uint32_t GetLength() const { return mLength; }
  uint32_t GetCursor() const { return mPosition; }
  uint32_t GetCapacity() const { return mCapacity; }

 private:
  // A 32-bit word, the commonest field of a record, moves without a library call.
  static void Copy(void* to, const void* from, uint32_t count) {
    if (count == sizeof(uint32_t)) {
      std::memcpy(to, from, sizeof(uint32_t));
    } else {
      std::memcpy(to, from, count);
    }
  }

  uint8_t* mBytes;
  uint32_t mLength;    // bytes of valid data
  uint32_t mPosition;  // offset of the next read or write
  uint32_t mCapacity;
};
