#include "journal/cReadLease.h"

#include <algorithm>
#include <exception>

#include "platform/cSystemError.h"

bool cReadLease::Open(const char* treeName, uint32_t busyTimeout, std::chrono::microseconds length,
                      size_t readers) {
  Close();
  mReaderCount = readers < 1 ? 1 : readers;
  mReaders.reset(new cReader[mReaderCount]);
  mBusyTimeout = std::chrono::milliseconds(busyTimeout);
  if (!mLocks.Open(treeName, false, busyTimeout)) return false;
  mLength = length;
  if (mLength.count() > 0) {
    try {
      mReleaser = std::thread([this] { EndOnTime(); });
    } catch (const std::exception&) {
      mLength = mLength.zero();  // no thread to end a lease on time: the lock is held only inside queries
    }
  }
  return true;
}

void cReadLease::Close() {
  {
    std::lock_guard<std::mutex> hold(mLock);
    mStopping = true;
    mYoung = false;
    if (mHeld) Release();
    mChanged.notify_all();
  }
  if (mReleaser.joinable()) mReleaser.join();
  mLocks.Close();
  mStopping = false;
}

bool cReadLease::Enter(size_t reader, uint64_t& counter) {
  if (IsYoung()) {
    mReaders[reader].mInside = true;
    if (mYoung) {  // a lease ended after this query's flag went up sees the flag
      counter = mCounter;
      return true;
    }
    Leave(reader);
  }
  return EnterSlowly(reader, counter);
}

// Every query waits at most the busy timeout from its own start, whether for the lock, for another query
// taking it, or for the queries inside to leave to a waiting writer.
bool cReadLease::EnterSlowly(size_t reader, uint64_t& counter) {
  const auto deadline = std::chrono::steady_clock::now() + mBusyTimeout;
  std::unique_lock<std::mutex> hold(mLock);
  for (;;) {
    if (mTaking) {
      if (mChanged.wait_until(hold, deadline) == std::cv_status::timeout && mTaking) return GiveUp();
      continue;
    }
    if (!mHeld) {
      // Taken outside the mutex, so that the queries behind this one keep their own deadlines.
      mTaking = true;
      hold.unlock();
      using std::chrono::milliseconds;
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      const bool taken = mLocks.LockShared(false, static_cast<uint32_t>(std::max<int64_t>(left.count(), 0)));
      const uint64_t read = taken ? mLocks.ReadCounter() : 0;
      hold.lock();
      mTaking = false;
      mChanged.notify_all();
      if (!taken) return false;
      mHeld = true;
      mCounter = read;
      Renew();
      break;
    }
    if (IsYoung()) break;
    // The lease is over. Held on while no writer waits, it sees no commit come; else the queries inside
    // drain, and this one waits to take the lock anew, behind the writer (which may also give up).
    if (mLocks.NoWriterWaits()) {
      Renew();
      break;
    }
    mYoung = false;
    if (NobodyInside()) {
      Release();
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return GiveUp();
    mChanged.wait_until(hold, std::min(deadline, now + DRAIN_LOOK));
  }
  mReaders[reader].mInside = true;
  counter = mCounter;
  return true;
}

bool cReadLease::GiveUp() {
  cSystemError::Record(cSystemError::HeldElsewhereCode());
  return false;
}

void cReadLease::Leave(size_t reader) {
  mReaders[reader].mInside = false;
  if (mYoung) return;  // whoever ends the lease sees the flag down
  std::lock_guard<std::mutex> hold(mLock);
  if (mHeld && !mYoung && NobodyInside()) Release();
}

bool cReadLease::NobodyInside() const {
  for (size_t r = 0; r < mReaderCount; r++) {
    if (mReaders[r].mInside) return false;
  }
  return true;
}

void cReadLease::Renew() {
  if (mLength.count() == 0) return;  // held while queries are inside, never young
  mEnds = Now() + mLength.count();
  if (mYoung) return;  // the releaser, waiting for the old end, finds the new one
  mYoung = true;
  mChanged.notify_all();
}

void cReadLease::Release() {
  mLocks.UnlockShared();
  mHeld = false;
  mChanged.notify_all();
}

void cReadLease::EndOnTime() {
  std::unique_lock<std::mutex> hold(mLock);
  while (!mStopping) {
    if (!mYoung) {
      mChanged.wait(hold);
      continue;
    }
    const int64_t ends = mEnds;
    if (Now() < ends) {
      mChanged.wait_until(hold, std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ends)));
      continue;
    }
    mYoung = false;
    if (mHeld && NobodyInside()) Release();
  }
}
