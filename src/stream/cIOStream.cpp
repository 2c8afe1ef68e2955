/*
 * Passes each call to the platform file and records its error; a later successful transfer does
 * not clear it, so it still answers false.
 */
#include "stream/cIOStream.h"

bool cIOStream::Open(const char* name, int mode) {
  mError = mFile.Open(name, true, mode, mSharing) ? 0 : mFile.GetError();
  return mError == 0;
}

bool cIOStream::Write(const void* buffer, uint32_t count, uint32_t* done) {
  if (!mFile.Write(buffer, count, done)) mError = mFile.GetError();
  return mError == 0;
}

bool cIOStream::Read(void* buffer, uint32_t count, uint32_t* done) {
  if (!mFile.Read(buffer, count, done)) mError = mFile.GetError();
  return mError == 0;
}
