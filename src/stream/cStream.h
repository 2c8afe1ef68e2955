// Root of the streams every stored byte passes through. File errors never raise: they set a sticky
// error code that only a successful Open clears, and make the operation answer false.
#pragma once

#include <cstdint>

#include "platform/cFileMapping.h"
#include "platform/cPlatformFile.h"

class cStream {
 public:
  cStream();
  cStream(const cStream&) = delete;
  cStream& operator=(const cStream&) = delete;
  virtual ~cStream();  // closes the file

  virtual bool Open(const char* name, int mode) = 0;
  virtual bool Close();
  virtual bool Seek(int64_t offset, int origin = cPlatformFile::FILE_BEGIN);
  virtual int64_t GetPosition();
  virtual int64_t GetSize();
  virtual bool Write(const void* buffer, uint32_t count, uint32_t* done = nullptr);
  virtual bool Read(void* buffer, uint32_t count, uint32_t* done = nullptr);
  // Makes what was written durable; true without a file.
  virtual bool Sync();
  // Cuts the file to `size` bytes; true without a file.
  bool Truncate(int64_t size);
  // Bytes a reader may still take from the current position.
  virtual uint64_t GetUnreadBytes();
  // Maps up to `maxBytes` of the file into `mapping` for reads at those offsets (cFileMapping); false when
  // the stream's bytes are not the file's own or the system refuses.
  virtual bool Map(cFileMapping& mapping, uint64_t maxBytes) { return mapping.Map(mFile, maxBytes); }

  int32_t GetError() const { return mError; }
  // What the next Open shares the file with (by default as its access implies); Share changes it for the
  // open file without letting it go.
  void SetSharing(cPlatformFile::eSharing sharing) { mSharing = sharing; }
  bool Share(cPlatformFile::eSharing sharing) { return mFile.Share(sharing); }

 protected:
  cPlatformFile mFile;
  cPlatformFile::eSharing mSharing = cPlatformFile::BY_ACCESS;
  int32_t mError;  // 0, the platform code of the last failure, or -1 after an end-of-file read
};
