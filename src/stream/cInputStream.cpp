#include "stream/cInputStream.h"

#include <cstdio>

// The mode adds nothing on this platform: a read-only stream always opens an existing file.
bool cInputStream::Open(const char* name, int) {
  if (!mFile.Open(name, false, cPlatformFile::OPEN_EXISTING, mSharing)) {
    mError = mFile.GetError();
    std::printf("error %d\n", mError);
    std::fflush(stdout);
    return false;
  }
  mError = 0;
  return true;
}

bool cInputStream::Read(void* buffer, uint32_t count, uint32_t* done) {
  uint32_t local = 0;
  uint32_t* taken = done ? done : &local;
  if (!mFile.Read(buffer, count, taken)) {
    mError = mFile.GetError();
    return false;
  }
  mError = *taken == 0 ? -1 : 0;
  return mError == 0;
}
