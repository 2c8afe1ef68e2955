#include "journal/cReadLease.h"

#include <exception>

bool cReadLease::Open(const char* treeName, uint32_t busyTimeout, std::chrono::microseconds length,
                      size_t readers) {
  Close();
  mReaderCount = readers < 1 ? 1 : readers;
  mReaders.reset(new cReader[mReaderCount]);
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

bool cReadLease::EnterSlowly(size_t reader, uint64_t& counter) {
  std::unique_lock<std::mutex> hold(mLock);
  for (;;) {
    if (!mHeld) {
      if (!mLocks.LockShared()) return false;
      mHeld = true;
      mCounter = mLocks.ReadCounter();
      Renew();
      break;
    }
    if (IsYoung()) break;
    // The lease is over. Held on while no writer waits, it sees no commit come; else the queries inside
    // drain, and this one waits to take the lock anew, behind the writer.
    if (mLocks.NoWriterWaits()) {
      Renew();
      break;
    }
    mYoung = false;
    if (NobodyInside()) {
      Release();
      continue;
    }
    mChanged.wait(hold);
  }
  mReaders[reader].mInside = true;
  counter = mCounter;
  return true;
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
