// The operating system's files, as the streams need them: dispositions and sharing in the manner of the
// Windows file API, 64-bit offsets, and the platform's own error codes (errno here; a missing file is 2).
// A read-only file lets others read but not write; a read-write file is exclusive.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cSystemError.h"

class cPlatformFile {
 public:
  static const int CREATE_NEW = 1;     // create a missing file in one step; an existing one is refused
  static const int CREATE_ALWAYS = 2;  // create, or truncate once the file is held
  static const int OPEN_EXISTING = 3;  // only an existing file
  static const int OPEN_ALWAYS = 4;    // open, or create a missing file
  static const int FILE_BEGIN = 0;
  static const int FILE_CURRENT = 1;
  static const int FILE_END = 2;

  cPlatformFile();
  cPlatformFile(const cPlatformFile&) = delete;
  cPlatformFile& operator=(const cPlatformFile&) = delete;
  ~cPlatformFile();  // closes

  // Closes a file held before; fails without waiting when another holder's sharing forbids the access.
  bool Open(const char* name, bool writable, int disposition);
  bool Close();
  bool IsOpen() const;
  bool Seek(int64_t offset, int origin, int64_t* position);
  bool GetSize(int64_t* size);
  // `done` receives the bytes transferred; a short read at the end of the file is a success.
  bool Write(const void* buffer, uint32_t count, uint32_t* done);
  bool Read(void* buffer, uint32_t count, uint32_t* done);
  bool Sync();
  // Starts writing what the file holds out to the disk without waiting for it, where the system offers
  // that, so that a later Sync has less to wait for; a hint that never fails. Nothing elsewhere.
  void StartWriteback();
  bool Truncate(int64_t size);
  // The code of the last failed call; cSystemError also has it, for the thread.
  int GetError() const { return mError; }

  static bool Exists(const char* name);
  static bool Remove(const char* name, int* error);
  // Puts `from` in the place of `to` in one step: a reader finds the old file or the new one, never neither.
  static bool Replace(const char* from, const char* to, int* error);
  // Whether Replace succeeds while `to` is open (its holders keep the old file); else it must be closed first.
  static const bool REPLACES_OPEN_FILES;
  // The absolute path of an existing file, its links resolved where the platform has them.
  static bool RealPath(const char* name, std::string* path);
  // Makes a creation or removal in the file's directory durable.
  static bool SyncDirectoryOf(const char* name);

 private:
  void Fail(int code) {
    mError = code;
    cSystemError::Record(code);
  }

  intptr_t mHandle;  // file descriptor or HANDLE; -1 when closed
  int mError;
  // Where the next read or write starts, for backends whose calls take the offset (one call, not two).
  int64_t mPosition;
};
