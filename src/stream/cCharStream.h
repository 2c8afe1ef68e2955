// Memory stream in which a header area or a node record is assembled before it moves to the file in one
// call, and parsed after it was read in one call. It never grows: what does not fit is cut and reported.
#pragma once

#include "stream/cRecordStream.h"
#include "stream/cStream.h"

class cCharStream : public cStream {
 public:
  static const uint32_t CAPACITY = 131072;

  cCharStream();
  cCharStream(const cCharStream& other);

  bool Open(const char* name, int mode) override;
  // Final and inline: record codecs that know they write a memory stream call these without dispatch.
  bool Write(const void* buffer, uint32_t count, uint32_t* done = nullptr) final {
    return mCursor.Write(buffer, count, done);
  }
  bool Read(void* buffer, uint32_t count, uint32_t* done = nullptr) final { return mCursor.Read(buffer, count, done); }
  uint64_t GetUnreadBytes() override;

  void SetPosition(uint32_t position) { mCursor.SetPosition(position); }
  // Fills the buffer with `count` bytes of `source`; the length is `count` whatever the read delivered.
  bool ReadFrom(cStream* source, uint32_t count, uint32_t* done = nullptr);
  // Writes the first `count` bytes of the buffer (all valid ones for 0xFFFFFFFF) to `target`.
  bool WriteTo(cStream* target, uint32_t count);

  uint32_t GetLength() const { return mCursor.GetLength(); }
  uint32_t GetCursor() const { return mCursor.GetCursor(); }
  uint8_t* GetBuffer() { return mBuffer; }

 private:
  uint8_t mBuffer[CAPACITY];
  cRecordStream mCursor;  // over mBuffer
};
