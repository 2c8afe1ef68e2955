/*
 * Keeps the bytes in a fixed array inside the object and leaves position and length to mCursor,
 * while ReadFrom and WriteTo move whole blocks.
 */
#include "stream/cCharStream.h"

#include <cstring>

cCharStream::cCharStream() : mCursor(mBuffer, CAPACITY, 0) {}

// The cursor is built over this object's own mBuffer; a copied one would still point into the
// other stream's bytes.
cCharStream::cCharStream(const cCharStream& other) : cStream(), mCursor(mBuffer, CAPACITY, other.GetLength()) {
  mError = other.mError;
  mCursor.SetPosition(other.GetCursor());
  std::memcpy(mBuffer, other.mBuffer, sizeof mBuffer);
}

bool cCharStream::Open(const char*, int) { return true; }

uint64_t cCharStream::GetUnreadBytes() { return GetCursor() < GetLength() ? GetLength() - GetCursor() : 0; }

bool cCharStream::ReadFrom(cStream* source, uint32_t count, uint32_t* done) {
  if (count > CAPACITY) count = CAPACITY;
  mCursor.SetLength(count);
  mCursor.SetPosition(0);
  return source->Read(mBuffer, count, done);
}

bool cCharStream::WriteTo(cStream* target, uint32_t count) {
  if (count == 0xFFFFFFFFu) count = GetLength();
  if (count > CAPACITY) count = CAPACITY;
  return target->Write(mBuffer, count);
}
