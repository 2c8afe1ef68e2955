// POSIX files behind the streams. Sharing is emulated with advisory byte locks taken without waiting, on two
// bytes far beyond the data: every role but LOCKS_ONLY shares the open byte, which ALONE takes exclusively;
// the writer byte is exclusive to a writer (ALONE, BESIDE_READERS) and shared by AMONG_READERS, which so keep
// every writer out. The locks are Linux's open file description locks, so two opens in one process exclude
// each other as two processes do, and closing one descriptor of the file releases no other's lock (classic
// fcntl locks, the fallback elsewhere, belong to the process and have neither property).
#include "platform/cPlatformFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <string>

#include "platform/cFaultInjector.h"
#include "platform/cSystemError.h"

static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits wide");

namespace {
const intptr_t CLOSED = -1;

// Runs a system call again while a signal interrupts it.
template <class Call>
auto Retrying(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

int OpenDescriptor(const char* name, int flags) {
  return Retrying([&] { return ::open(name, flags | O_CLOEXEC, 0666); });
}

// Opens `name`, creating it when `mayCreate`; `created` tells whether this call made the file.
int OpenOrCreate(const char* name, int flags, bool mayCreate, bool* created) {
  *created = false;
  for (;;) {
    const int fd = OpenDescriptor(name, flags);
    if (fd >= 0 || errno != ENOENT || !mayCreate) return fd;
    const int made = OpenDescriptor(name, flags | O_CREAT | O_EXCL);
    if (made >= 0) {
      *created = true;
      return made;
    }
    if (errno != EEXIST) return -1;  // EEXIST: another opener created it in between; open that one
    // A link whose target is missing is never created with O_EXCL, which does not follow links.
    struct stat link;
    if (::lstat(name, &link) == 0 && S_ISLNK(link.st_mode)) {
      *created = true;
      return OpenDescriptor(name, flags | O_CREAT);
    }
  }
}

#ifdef F_OFD_SETLK
const int SET_LOCK = F_OFD_SETLK;
#else
const int SET_LOCK = F_SETLK;
#endif
const int64_t OPEN_BYTE = cPlatformFile::LOCK_BYTES;
const int64_t WRITER_BYTE = cPlatformFile::LOCK_BYTES + 1;

// Sets the lock of `type` (F_RDLCK, F_WRLCK, F_UNLCK) on one byte without waiting; a holder's conflicting
// lock is EAGAIN, whichever code the system gives for it.
bool SetByteLock(int fd, int64_t offset, short type, int64_t length = 1) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  if (Retrying([&] { return ::fcntl(fd, SET_LOCK, &lock); }) == 0) return true;
  if (errno == EACCES) errno = EAGAIN;
  return false;
}

// The lock each role takes on the open byte and on the writer byte (F_UNLCK: none).
struct sRole {
  short open, writer;
};
sRole RoleOf(cPlatformFile::eSharing sharing) {
  switch (sharing) {
    case cPlatformFile::ALONE:
      return {F_WRLCK, F_WRLCK};
    case cPlatformFile::AMONG_READERS:
      return {F_RDLCK, F_RDLCK};
    case cPlatformFile::BESIDE_WRITER:
      return {F_RDLCK, F_UNLCK};
    case cPlatformFile::BESIDE_READERS:
      return {F_RDLCK, F_WRLCK};
    default:
      return {F_UNLCK, F_UNLCK};
  }
}

}  // namespace

cPlatformFile::cPlatformFile() : mHandle(CLOSED), mError(0), mPosition(0) {}

cPlatformFile::~cPlatformFile() { Close(); }

bool cPlatformFile::Open(const char* name, bool writable, int disposition, eSharing sharing) {
  Close();
  if (disposition != CREATE_NEW && disposition != CREATE_ALWAYS && disposition != OPEN_EXISTING &&
      disposition != OPEN_ALWAYS) {
    Fail(EINVAL);
    return false;
  }
  const int flags = writable ? O_RDWR : O_RDONLY;
  // O_EXCL makes the test for an existing file and the creation one step, and follows no link.
  bool created = disposition == CREATE_NEW;
  const int fd = created ? OpenDescriptor(name, flags | O_CREAT | O_EXCL)
                         : OpenOrCreate(name, flags, disposition != OPEN_EXISTING, &created);
  if (fd < 0) {
    Fail(errno);
    return false;
  }
  // Truncation waits for the lock, so a create that loses against a holder leaves the holder's file whole;
  // a file this call created and then could not lock already belongs to the holder, so it stays too.
  mHandle = fd;
  const bool held = TakeRole(sharing == BY_ACCESS ? (writable ? ALONE : AMONG_READERS) : sharing);
  const bool mustTruncate = disposition == CREATE_ALWAYS && !created;
  if (!held || (mustTruncate && Retrying([&] { return ::ftruncate(fd, 0); }) != 0)) {
    Fail(errno);
    ::close(fd);
    mHandle = CLOSED;
    return false;
  }
  mPosition = 0;
  return true;
}

// The new role's locks first, each converting the old one in place, then the bytes it does not take: a
// change never lets the file go between.
bool cPlatformFile::TakeRole(eSharing sharing) {
  const int fd = static_cast<int>(mHandle);
  const sRole role = RoleOf(sharing);
  if ((role.open != F_UNLCK && !SetByteLock(fd, OPEN_BYTE, role.open)) ||
      (role.writer != F_UNLCK && !SetByteLock(fd, WRITER_BYTE, role.writer))) {
    return false;
  }
  return (role.open != F_UNLCK || SetByteLock(fd, OPEN_BYTE, F_UNLCK)) &&
         (role.writer != F_UNLCK || SetByteLock(fd, WRITER_BYTE, F_UNLCK));
}

bool cPlatformFile::Share(eSharing sharing) {
  if (TakeRole(sharing)) return true;
  Fail(errno);
  return false;
}

bool cPlatformFile::LockByte(int64_t offset, bool exclusive, int64_t length) {
  if (SetByteLock(static_cast<int>(mHandle), offset, exclusive ? F_WRLCK : F_RDLCK, length)) return true;
  Fail(errno);
  return false;
}

bool cPlatformFile::UnlockByte(int64_t offset, int64_t length) {
  if (SetByteLock(static_cast<int>(mHandle), offset, F_UNLCK, length)) return true;
  Fail(errno);
  return false;
}

bool cPlatformFile::Close() {
  if (mHandle == CLOSED) return true;
  // The descriptor is gone even when close reports an error, so it is never closed twice.
  const bool closed = ::close(static_cast<int>(mHandle)) == 0;
  mHandle = CLOSED;
  if (!closed) Fail(errno);
  return closed;
}

bool cPlatformFile::IsOpen() const { return mHandle != CLOSED; }

// Only the position moves: reads and writes name their offset, which saves a system call on each.
bool cPlatformFile::Seek(int64_t offset, int origin, int64_t* position) {
  int64_t base = 0;
  if (origin == FILE_CURRENT) {
    base = mPosition;
  } else if (origin == FILE_END) {
    if (!GetSize(&base)) return false;
  } else if (origin != FILE_BEGIN) {
    Fail(EINVAL);
    return false;
  }
  if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) {
    Fail(EINVAL);
    return false;
  }
  mPosition = base + offset;
  if (position) *position = mPosition;
  return true;
}

bool cPlatformFile::GetSize(int64_t* size) {
  struct stat status;
  if (::fstat(static_cast<int>(mHandle), &status) != 0) {
    Fail(errno);
    return false;
  }
  *size = status.st_size;
  return true;
}

bool cPlatformFile::Write(const void* buffer, uint32_t count, uint32_t* done) {
  uint32_t written = 0;
  if (done) *done = 0;
  if (cFaultInjector::Strikes(cFaultInjector::FAIL_WRITE)) {
    Fail(cFaultInjector::StruckError(EIO));
    return false;
  }
  // A torn write: half of the bytes reach the file, then the call fails.
  const bool torn = cFaultInjector::Strikes(cFaultInjector::SHORT_WRITE);
  const uint32_t goal = torn ? count / 2 : count;
  const char* bytes = static_cast<const char*>(buffer);
  const int fd = static_cast<int>(mHandle);
  while (written < goal) {
    const ssize_t n = Retrying([&] { return ::pwrite(fd, bytes + written, goal - written, mPosition); });
    if (n <= 0) {
      Fail(n < 0 ? errno : EIO);
      if (done) *done = written;
      return false;
    }
    written += static_cast<uint32_t>(n);
    mPosition += n;
  }
  if (done) *done = written;
  if (torn) Fail(cFaultInjector::StruckError(EIO));
  return !torn;
}

bool cPlatformFile::Read(void* buffer, uint32_t count, uint32_t* done) {
  uint32_t taken = 0;
  if (done) *done = 0;
  if (cFaultInjector::Strikes(cFaultInjector::FAIL_READ)) {
    Fail(cFaultInjector::StruckError(EIO));
    return false;
  }
  const uint32_t goal = cFaultInjector::Strikes(cFaultInjector::SHORT_READ) ? count / 2 : count;
  char* bytes = static_cast<char*>(buffer);
  const int fd = static_cast<int>(mHandle);
  while (taken < goal) {
    const ssize_t n = Retrying([&] { return ::pread(fd, bytes + taken, goal - taken, mPosition); });
    if (n < 0) {
      Fail(errno);
      if (done) *done = taken;
      return false;
    }
    if (n == 0) break;  // end of the file
    taken += static_cast<uint32_t>(n);
    mPosition += n;
  }
  if (done) *done = taken;
  return true;
}

bool cPlatformFile::Sync() {
  if (cFaultInjector::Strikes(cFaultInjector::FAIL_SYNC)) {
    Fail(cFaultInjector::StruckError(EIO));
    return false;
  }
  // The data and what reading it back needs (the length), without the times, which spares the file
  // system a journal commit where only they changed.
  if (Retrying([&] { return ::fdatasync(static_cast<int>(mHandle)); }) != 0) {
    Fail(errno);
    return false;
  }
  return true;
}

void cPlatformFile::StartWriteback() {
#if defined(__linux__)
  ::sync_file_range(static_cast<int>(mHandle), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool cPlatformFile::Truncate(int64_t size) {
  if (Retrying([&] { return ::ftruncate(static_cast<int>(mHandle), size); }) != 0) {
    Fail(errno);
    return false;
  }
  return true;
}

const bool cPlatformFile::REPLACES_OPEN_FILES = true;
const bool cPlatformFile::SPLITS_LOCKS = true;

bool cPlatformFile::Exists(const char* name) {
  struct stat status;
  return ::stat(name, &status) == 0;
}

bool cPlatformFile::Remove(const char* name, int* error) {
  if (cFaultInjector::Strikes(cFaultInjector::FAIL_REMOVE)) {
    const int code = cFaultInjector::StruckError(EIO);
    cSystemError::Record(code);
    if (error) *error = code;
    return false;
  }
  const bool removed = ::unlink(name) == 0;
  if (!removed) cSystemError::Record(errno);
  if (error) *error = removed ? 0 : errno;
  return removed;
}

bool cPlatformFile::Replace(const char* from, const char* to, int* error) {
  const bool replaced = ::rename(from, to) == 0;
  if (!replaced) cSystemError::Record(errno);
  if (error) *error = replaced ? 0 : errno;
  return replaced;
}

bool cPlatformFile::RealPath(const char* name, std::string* path) {
  char* resolved = ::realpath(name, nullptr);
  if (resolved == nullptr) return false;
  path->assign(resolved);
  std::free(resolved);
  return true;
}

// The directory's name is cut out in place: a journal syncs it inside an insertion, which allocates nothing.
bool cPlatformFile::SyncDirectoryOf(const char* name) {
  char directory[PATH_MAX];
  const char* slash = std::strrchr(name, '/');
  const size_t length = slash == nullptr ? 0 : slash == name ? 1 : static_cast<size_t>(slash - name);
  if (length >= sizeof directory) {
    cSystemError::Record(ENAMETOOLONG);
    return false;
  }
  std::memcpy(directory, length == 0 ? "." : name, length == 0 ? 1 : length);
  directory[length == 0 ? 1 : length] = '\0';
  const int fd = OpenDescriptor(directory, O_RDONLY | O_DIRECTORY);
  const bool synced = fd >= 0 && Retrying([&] { return ::fsync(fd); }) == 0;
  if (!synced) cSystemError::Record(errno);
  if (fd >= 0) ::close(fd);
  return synced;
}
