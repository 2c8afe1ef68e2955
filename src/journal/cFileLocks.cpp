/*
 * Builds a lock for many readers and one writer from two byte locks on the tree file, and keeps a
 * 64-bit commit counter in a file beside it. Open comes first, as it sets the descriptor, the
 * timeout and the counter's name that the other calls use. Lock attempts run through Waiting,
 * which looks at the descriptor's last error to tell a lock held elsewhere from a real failure.
 * Two flags remember what is held, so locking again or unlocking twice does nothing further.
 */
#include "journal/cFileLocks.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/cCoding.h"
#include "platform/cSystemError.h"

namespace {

// The two bytes must stay adjacent and in this order, since LockShared may take both with one lock
// of length 2.
const int64_t PENDING_BYTE = cPlatformFile::PROTOCOL_BYTES;
const int64_t SHARED_BYTE = cPlatformFile::PROTOCOL_BYTES + 1;
const uint32_t COUNTER_SIZE = 8;

void PutCounter(uint8_t* bytes, uint64_t value) {
  EncodeFixed32(bytes, static_cast<uint32_t>(value));
  EncodeFixed32(bytes + 4, static_cast<uint32_t>(value >> 32));
}

uint64_t GetCounter(const uint8_t* bytes) {
  // The cast comes before the shift, because shifting a 32-bit value by 32 is undefined.
  return DecodeFixed32(bytes) | static_cast<uint64_t>(DecodeFixed32(bytes + 4)) << 32;
}

}  // namespace

bool cFileLocks::Open(const char* treeName, bool forWriter, uint32_t busyTimeout) {
  Close();
  mBusyTimeout = busyTimeout;
  std::string path;
  mCounterName = (cPlatformFile::RealPath(treeName, &path) ? path : std::string(treeName)) + ".counter";
  return mFile.Open(treeName, forWriter, cPlatformFile::OPEN_EXISTING,
                    forWriter ? cPlatformFile::LOCKS_ONLY : cPlatformFile::BESIDE_WRITER);
}

void cFileLocks::Close() {
  mFile.Close();  // its locks go with it
  mCounter.Close();
  mIsShared = false;
  mIsExclusive = false;
}

// The first tries come quickly, as a query takes microseconds; later ones back off to a few milliseconds.
template <class Attempt>
bool cFileLocks::Waiting(Attempt attempt, uint32_t patience) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(mBusyTimeout, patience));
  std::chrono::microseconds pause(20);
  for (;;) {
    // Trying before looking at the clock gives even a timeout of 0 one attempt.
    if (attempt()) return true;
    if (!cSystemError::IsHeldElsewhere(mFile.GetError()) || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    // The pauses run 20, 40, 80 and so on to 2560 microseconds, then stay at 4000.
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(4));
  }
}

bool cFileLocks::LockShared(bool besidePending, uint32_t patience) {
  // Calls are not counted: one UnlockShared releases the lock however often it was asked for.
  if (mIsShared) return true;
  mIsShared = Waiting([this, besidePending] {
    if (besidePending) return mFile.LockByte(SHARED_BYTE, false);
    // PENDING shared (refused while a writer is pending or exclusive), SHARED, then PENDING goes again;
    // where a lock can be split, the first two in one call.
    if (!mFile.LockByte(PENDING_BYTE, false, cPlatformFile::SPLITS_LOCKS ? 2 : 1)) return false;
    const bool shared = cPlatformFile::SPLITS_LOCKS || mFile.LockByte(SHARED_BYTE, false);
    // PENDING is let go even when SHARED was refused, or this reader would block the writer while
    // it sleeps.
    mFile.UnlockByte(PENDING_BYTE);
    return shared;
  }, patience);
  return mIsShared;
}

void cFileLocks::UnlockShared() {
  if (mIsShared) mFile.UnlockByte(SHARED_BYTE);
  mIsShared = false;
}

bool cFileLocks::NoWriterWaits() {
  // A single try without waiting; any failure to lock counts as a waiting writer.
  if (!mFile.LockByte(PENDING_BYTE, false)) return false;
  mFile.UnlockByte(PENDING_BYTE);
  return true;
}

bool cFileLocks::LockExclusive() {
  if (mIsExclusive) return true;
  if (!Waiting([this] { return mFile.LockByte(PENDING_BYTE, true); })) return false;
  // PENDING stays locked during this second wait, which has a timeout of its own, so the call can
  // take about twice the busy timeout.
  mIsExclusive = Waiting([this] { return mFile.LockByte(SHARED_BYTE, true); });
  if (!mIsExclusive) {
    // Unlocking may replace the last error, so the reason for the refusal is kept and recorded
    // again for the caller.
    const int busy = mFile.GetError();
    mFile.UnlockByte(PENDING_BYTE);
    cSystemError::Record(busy);
  }
  return mIsExclusive;
}

void cFileLocks::UnlockExclusive() {
  if (!mIsExclusive) return;
  mFile.UnlockByte(SHARED_BYTE);
  mFile.UnlockByte(PENDING_BYTE);
  mIsExclusive = false;
}

// A missing, unreadable or short counter file also gives 0. Once opened, the descriptor is kept
// for later calls.
uint64_t cFileLocks::ReadCounter() {
  if (!mCounter.IsOpen()) {
    if (!cPlatformFile::Exists(mCounterName.c_str())) return 0;
    if (!mCounter.Open(mCounterName.c_str(), false, cPlatformFile::OPEN_EXISTING, cPlatformFile::LOCKS_ONLY)) return 0;
  }
  uint8_t bytes[COUNTER_SIZE];
  uint32_t done = 0;
  if (!mCounter.Seek(0, cPlatformFile::FILE_BEGIN, nullptr) || !mCounter.Read(bytes, COUNTER_SIZE, &done) ||
      done != COUNTER_SIZE) {
    return 0;
  }
  return GetCounter(bytes);
}

bool cFileLocks::BumpCounter() {
  uint64_t value = ReadCounter();
  if (value == 0) {
    // Values of a counter file made anew never meet those a reader saw in one that was removed.
    value = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
            reinterpret_cast<uintptr_t>(this);
  }
  mCounter.Close();  // reopened writable
  uint8_t bytes[COUNTER_SIZE];
  // Zero is skipped because ReadCounter uses it for "no counter": after 2^64 - 1 comes 1.
  PutCounter(bytes, value + 1 == 0 ? 1 : value + 1);
  return mCounter.Open(mCounterName.c_str(), true, cPlatformFile::OPEN_ALWAYS, cPlatformFile::LOCKS_ONLY) &&
         mCounter.Seek(0, cPlatformFile::FILE_BEGIN, nullptr) && mCounter.Write(bytes, COUNTER_SIZE, nullptr);
}
