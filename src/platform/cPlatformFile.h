// The operating system's files, as the streams need them: dispositions and sharing in the manner of the
// Windows file API, 64-bit offsets, and the platform's own error codes (errno here; a missing file is 2).
// By default a read-only file lets others read but not write, and a read-write file is exclusive; the
// other sharings let the readers of the tree-file lock protocol (journal/cFileLocks.h) open a file beside
// its one writer. Every open is a holder of its own, in one process as across processes.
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

  // Who else may hold the file while this open does.
  enum eSharing {
    BY_ACCESS,       // ALONE when writable, else AMONG_READERS
    ALONE,           // nobody
    AMONG_READERS,   // other AMONG_READERS and BESIDE_WRITER opens: no writer
    BESIDE_WRITER,   // anyone but an ALONE open: readers of the protocol, and its one writer
    BESIDE_READERS,  // the protocol's one writer: BESIDE_WRITER opens, no other writer
    LOCKS_ONLY,      // anyone but an ALONE open; the open holds no role, only the byte locks it takes
  };
  // Where the byte locks lie: far beyond any data, so that no read or write meets them. The sharings take
  // the first two; the lock protocol has the others.
  static constexpr int64_t LOCK_BYTES = int64_t{1} << 62;
  static constexpr int64_t PROTOCOL_BYTES = LOCK_BYTES + 2;

  cPlatformFile();
  cPlatformFile(const cPlatformFile&) = delete;
  cPlatformFile& operator=(const cPlatformFile&) = delete;
  ~cPlatformFile();  // closes

  // Closes a file held before; fails without waiting when another holder's sharing forbids the access.
  bool Open(const char* name, bool writable, int disposition, eSharing sharing = BY_ACCESS);
  // Changes what the open file shares without letting it go: ALONE to BESIDE_READERS after a create.
  bool Share(eSharing sharing);
  // A lock on the byte at `offset` (PROTOCOL_BYTES or beyond), shared or exclusive, taken without waiting;
  // a holder's conflicting lock fails it with the platform's busy code. Unlock releases this open's lock.
  // `length` bytes from `offset` at once. Where SPLITS_LOCKS, a part of a lock may be unlocked alone;
  // elsewhere an unlock names a whole lock.
  static const bool SPLITS_LOCKS;
  bool LockByte(int64_t offset, bool exclusive, int64_t length = 1);
  bool UnlockByte(int64_t offset, int64_t length = 1);
  bool Close();
  bool IsOpen() const;
  bool Seek(int64_t offset, int origin, int64_t* position);
  bool GetSize(int64_t* size);
  // `done` receives the bytes transferred; a short read at the end of the file is a success.
  bool Write(const void* buffer, uint32_t count, uint32_t* done);
  bool Read(void* buffer, uint32_t count, uint32_t* done);
  // Makes the file's bytes and length durable.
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
  friend class cFileMapping;  // maps the open handle

  // Takes the byte locks of `sharing` on an open file (POSIX; Windows shares through the open itself).
  bool TakeRole(eSharing sharing);

  void Fail(int code) {
    mError = code;
    cSystemError::Record(code);
  }

  intptr_t mHandle;  // file descriptor or HANDLE; -1 when closed
  int mError;
  // Where the next read or write starts, for backends whose calls take the offset (one call, not two).
  int64_t mPosition;
};
