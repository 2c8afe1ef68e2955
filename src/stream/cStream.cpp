/*
 * Gives the streams their shared file handling: calls go to mFile if it is open, and a failure
 * leaves its code in mError. Without an open file they do nothing and answer from the error
 * already held, or 0 for position and size.
 */
#include "stream/cStream.h"

cStream::cStream() : mError(0) {}

cStream::~cStream() { mFile.Close(); }

bool cStream::Close() {
  if (mFile.IsOpen() && !mFile.Close()) mError = mFile.GetError();
  return mError == 0;
}

bool cStream::Seek(int64_t offset, int origin) {
  int64_t position = 0;
  if (mFile.IsOpen() && !mFile.Seek(offset, origin, &position)) mError = mFile.GetError();
  return mError == 0;
}

int64_t cStream::GetPosition() {
  if (!mFile.IsOpen()) return 0;
  int64_t position = 0;
  if (!mFile.Seek(0, cPlatformFile::FILE_CURRENT, &position)) {
    mError = mFile.GetError();
    return -1;
  }
  return position;
}

int64_t cStream::GetSize() {
  if (!mFile.IsOpen()) return 0;
  int64_t size = 0;
  if (!mFile.GetSize(&size)) {
    mError = mFile.GetError();
    return -1;
  }
  return size;
}

bool cStream::Write(const void*, uint32_t, uint32_t*) { return false; }

bool cStream::Read(void*, uint32_t, uint32_t*) { return false; }

bool cStream::Sync() {
  if (mFile.IsOpen() && !mFile.Sync()) mError = mFile.GetError();
  return mError == 0;
}

bool cStream::Truncate(int64_t size) {
  if (mFile.IsOpen() && !mFile.Truncate(size)) mError = mFile.GetError();
  return mError == 0;
}

// A failed query gives -1 and has to end as 0: a size of -1 exceeds no position, and the position
// >= 0 test keeps size 10 with position -1 from yielding 11.
uint64_t cStream::GetUnreadBytes() {
  const int64_t size = GetSize();
  const int64_t position = GetPosition();
  return size > position && position >= 0 ? static_cast<uint64_t>(size - position) : 0;
}
