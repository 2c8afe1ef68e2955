// Windows files behind the streams: the file API's own sharing, dispositions and error codes. The roles of
// the lock protocol open with read and write shared; its writer also locks the writer byte, which keeps any
// second writer out. A handle's sharing is fixed when it opens, so Share keeps an ALONE handle alone.
#include "platform/cPlatformFile.h"

#include <cstring>
#include <string>

#include "platform/cFaultInjector.h"
#include "platform/cSystemError.h"

// <windows.h> defines the dispositions and origins as macros, so the class's names are taken first.
namespace {
constexpr int CLASS_DISPOSITIONS[] = {cPlatformFile::CREATE_NEW, cPlatformFile::CREATE_ALWAYS,
                                      cPlatformFile::OPEN_EXISTING, cPlatformFile::OPEN_ALWAYS};
constexpr int CLASS_ORIGINS[] = {cPlatformFile::FILE_BEGIN, cPlatformFile::FILE_CURRENT,
                                 cPlatformFile::FILE_END};
}  // namespace

#include <windows.h>

// The class hands its values straight to the file API, so they must be the API's own.
static_assert(CLASS_DISPOSITIONS[0] == CREATE_NEW && CLASS_DISPOSITIONS[1] == CREATE_ALWAYS &&
                  CLASS_DISPOSITIONS[2] == OPEN_EXISTING && CLASS_DISPOSITIONS[3] == OPEN_ALWAYS,
              "dispositions of the file API");
static_assert(CLASS_ORIGINS[0] == FILE_BEGIN && CLASS_ORIGINS[1] == FILE_CURRENT && CLASS_ORIGINS[2] == FILE_END,
              "move methods of the file API");

namespace {
const intptr_t CLOSED = -1;  // INVALID_HANDLE_VALUE

bool IsDisposition(int disposition) {
  for (int known : CLASS_DISPOSITIONS) {
    if (disposition == known) return true;
  }
  return false;
}

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

int LastError() { return static_cast<int>(GetLastError()); }
}  // namespace

cPlatformFile::cPlatformFile() : mHandle(CLOSED), mError(0), mPosition(0) {}

cPlatformFile::~cPlatformFile() { Close(); }

bool cPlatformFile::Open(const char* name, bool writable, int disposition, eSharing sharing) {
  Close();
  // The API knows more dispositions (one truncates an existing file); the class offers only its four.
  if (!IsDisposition(disposition)) {
    Fail(ERROR_INVALID_PARAMETER);
    return false;
  }
  const DWORD access = writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  if (sharing == BY_ACCESS) sharing = writable ? ALONE : AMONG_READERS;
  const DWORD shared = sharing == ALONE ? 0 : sharing == AMONG_READERS ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  const HANDLE handle = CreateFileA(name, access, shared, nullptr, static_cast<DWORD>(disposition),
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Fail(LastError());
    return false;
  }
  mHandle = reinterpret_cast<intptr_t>(handle);
  if (!TakeRole(sharing)) {  // LockByte noted why
    Close();
    return false;
  }
  return true;
}

bool cPlatformFile::TakeRole(eSharing sharing) {
  return sharing != BESIDE_READERS || LockByte(LOCK_BYTES + 1, true);
}

bool cPlatformFile::Share(eSharing sharing) {
  (void)sharing;  // see the top of the file
  return true;
}

bool cPlatformFile::LockByte(int64_t offset, bool exclusive, int64_t length) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(AsHandle(mHandle), flags, 0, static_cast<DWORD>(length), 0, &at)) return true;
  Fail(LastError());
  return false;
}

bool cPlatformFile::UnlockByte(int64_t offset, int64_t length) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  if (UnlockFileEx(AsHandle(mHandle), 0, static_cast<DWORD>(length), 0, &at)) return true;
  Fail(LastError());
  return false;
}

bool cPlatformFile::Close() {
  if (mHandle == CLOSED) return true;
  // The handle is gone even when closing reports an error, so it is never closed twice.
  const bool closed = CloseHandle(AsHandle(mHandle));
  mHandle = CLOSED;
  if (!closed) Fail(LastError());
  return closed;
}

bool cPlatformFile::IsOpen() const { return mHandle != CLOSED; }

bool cPlatformFile::Seek(int64_t offset, int origin, int64_t* position) {
  LARGE_INTEGER distance, reached;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(AsHandle(mHandle), distance, &reached, static_cast<DWORD>(origin))) {
    Fail(LastError());
    return false;
  }
  if (position) *position = reached.QuadPart;
  return true;
}

bool cPlatformFile::GetSize(int64_t* size) {
  LARGE_INTEGER bytes;
  if (!GetFileSizeEx(AsHandle(mHandle), &bytes)) {
    Fail(LastError());
    return false;
  }
  *size = bytes.QuadPart;
  return true;
}

bool cPlatformFile::Write(const void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  if (cFaultInjector::Strikes(cFaultInjector::FAIL_WRITE)) {
    Fail(cFaultInjector::StruckError(ERROR_WRITE_FAULT));
    return false;
  }
  // A torn write: half of the bytes reach the file, then the call fails.
  const bool torn = cFaultInjector::Strikes(cFaultInjector::SHORT_WRITE);
  const DWORD goal = torn ? count / 2 : count;
  DWORD written = 0;
  const bool wrote = WriteFile(AsHandle(mHandle), buffer, goal, &written, nullptr);
  if (done) *done = written;
  if (!wrote) {
    Fail(LastError());
    return false;
  }
  if (torn || written < goal) {
    Fail(cFaultInjector::StruckError(ERROR_WRITE_FAULT));
    return false;
  }
  return true;
}

bool cPlatformFile::Read(void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  if (cFaultInjector::Strikes(cFaultInjector::FAIL_READ)) {
    Fail(cFaultInjector::StruckError(ERROR_READ_FAULT));
    return false;
  }
  const DWORD goal = cFaultInjector::Strikes(cFaultInjector::SHORT_READ) ? count / 2 : count;
  DWORD taken = 0;
  const bool read = ReadFile(AsHandle(mHandle), buffer, goal, &taken, nullptr);
  if (done) *done = taken;
  if (!read) Fail(LastError());
  return read;
}

bool cPlatformFile::Sync() {
  if (cFaultInjector::Strikes(cFaultInjector::FAIL_SYNC)) {
    Fail(cFaultInjector::StruckError(ERROR_WRITE_FAULT));
    return false;
  }
  // A read-only handle may not flush; it has nothing of its own to make durable either.
  if (!FlushFileBuffers(AsHandle(mHandle)) && GetLastError() != ERROR_ACCESS_DENIED) {
    Fail(LastError());
    return false;
  }
  return true;
}

// The file API has no writeback that does not wait; Sync does it all.
void cPlatformFile::StartWriteback() {}

// The end of the file moves to the file pointer, so the pointer goes there and comes back.
bool cPlatformFile::Truncate(int64_t size) {
  int64_t position = 0;
  if (!Seek(0, FILE_CURRENT, &position) || !Seek(size, FILE_BEGIN, nullptr)) return false;
  const bool truncated = SetEndOfFile(AsHandle(mHandle));
  if (!truncated) Fail(LastError());
  return Seek(position, FILE_BEGIN, nullptr) && truncated;
}

// A file opened without delete sharing, as every file here is, cannot be replaced.
const bool cPlatformFile::REPLACES_OPEN_FILES = false;
const bool cPlatformFile::SPLITS_LOCKS = false;

bool cPlatformFile::Exists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

bool cPlatformFile::Remove(const char* name, int* error) {
  if (cFaultInjector::Strikes(cFaultInjector::FAIL_REMOVE)) {
    const int code = cFaultInjector::StruckError(ERROR_WRITE_FAULT);
    cSystemError::Record(code);
    if (error) *error = code;
    return false;
  }
  const bool removed = DeleteFileA(name);
  const int code = removed ? 0 : LastError();  // before the record, whose thread storage may clear it
  if (!removed) cSystemError::Record(code);
  if (error) *error = code;
  return removed;
}

bool cPlatformFile::Replace(const char* from, const char* to, int* error) {
  const bool replaced = MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  const int code = replaced ? 0 : LastError();  // before the record, whose thread storage may clear it
  if (!replaced) cSystemError::Record(code);
  if (error) *error = code;
  return replaced;
}

// The file system's links are left as they are: the full path names the file the host named.
bool cPlatformFile::RealPath(const char* name, std::string* path) {
  if (!Exists(name)) return false;
  char buffer[MAX_PATH];
  const DWORD length = GetFullPathNameA(name, MAX_PATH, buffer, nullptr);
  if (length == 0 || length >= MAX_PATH) return false;
  path->assign(buffer, length);
  return true;
}

// The file API has no flush of a directory's entries (the file system journals them); the directory must
// exist all the same.
// The directory's name is cut out in place: a journal checks it inside an insertion, which allocates nothing.
bool cPlatformFile::SyncDirectoryOf(const char* name) {
  const char* separator = nullptr;
  for (const char* at = name; *at != '\0'; at++) {
    if (*at == '/' || *at == '\\') separator = at;
  }
  char directory[MAX_PATH];
  const size_t length = separator == nullptr ? 1 : static_cast<size_t>(separator - name) + 1;
  if (length >= sizeof directory) return false;
  std::memcpy(directory, separator == nullptr ? "." : name, length);
  directory[length] = '\0';
  const DWORD attributes = GetFileAttributesA(directory);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
