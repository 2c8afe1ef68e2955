#include "stream/cCharStream.h"

#include <cstring>

cCharStream::cCharStream() : mLength(0), mPosition(0), mCapacity(CAPACITY) {}

cCharStream::cCharStream(const cCharStream& other)
    : cStream(), mLength(other.mLength), mPosition(other.mPosition), mCapacity(other.mCapacity) {
  mError = other.mError;
  std::memcpy(mBuffer, other.mBuffer, sizeof mBuffer);
}

bool cCharStream::Open(const char*, int) { return true; }

uint64_t cCharStream::GetUnreadBytes() { return mPosition < mLength ? mLength - mPosition : 0; }

bool cCharStream::ReadFrom(cStream* source, uint32_t count, uint32_t* done) {
  if (count > mCapacity) count = mCapacity;
  mLength = count;
  mPosition = 0;
  return source->Read(mBuffer, count, done);
}

bool cCharStream::WriteTo(cStream* target, uint32_t count) {
  if (count == 0xFFFFFFFFu) count = mLength;
  if (count > mCapacity) count = mCapacity;
  return target->Write(mBuffer, count);
}
