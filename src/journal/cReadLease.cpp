#include "journal/cReadLease.h"

#include <exception>

bool cReadLease::Open(const char* treeName, uint32_t busyTimeout, std::chrono::microseconds length) {
  Close();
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
    mState.fetch_and(~YOUNG);
    if (mHeld) Release();
    mChanged.notify_all();
  }
  if (mReleaser.joinable()) mReleaser.join();
  mLocks.Close();
  mStopping = false;
}

bool cReadLease::Enter(uint64_t& counter) {
  if ((mState.load() & YOUNG) != 0 && Now() < mEnds.load()) {
    if ((mState.fetch_add(1) & YOUNG) != 0) {
      counter = mCounter.load();
      return true;
    }
    Leave();  // the lease ended in between
  }
  return EnterSlowly(counter);
}

bool cReadLease::EnterSlowly(uint64_t& counter) {
  std::unique_lock<std::mutex> hold(mLock);
  for (;;) {
    if (!mHeld) {
      if (!mLocks.LockShared()) return false;
      mHeld = true;
      mCounter = mLocks.ReadCounter();
      Renew();
      break;
    }
    if ((mState.load() & YOUNG) != 0 && Now() < mEnds.load()) {
      mState.fetch_add(1);
      break;
    }
    // The lease is over. Held on while no writer waits, it sees no commit come; else the queries inside
    // drain, and this one waits to take the lock anew, behind the writer.
    if (mLocks.NoWriterWaits()) {
      Renew();
      break;
    }
    if ((mState.fetch_and(~YOUNG) & ~YOUNG) == 0) {
      Release();
      continue;
    }
    mChanged.wait(hold);
  }
  counter = mCounter.load();
  return true;
}

void cReadLease::Leave() {
  if (mState.fetch_sub(1) != 1) return;  // others inside, or the lease still young
  std::lock_guard<std::mutex> hold(mLock);
  if (mHeld && mState.load() == 0) Release();
}

void cReadLease::Renew() {
  if (mLength.count() == 0) {
    mState.fetch_add(1);
    return;
  }
  mEnds = Now() + mLength.count();
  if ((mState.load() & YOUNG) != 0) {
    mState.fetch_add(1);  // the releaser, waiting for the old end, finds the new one
    return;
  }
  mState.fetch_add(YOUNG + 1);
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
    if ((mState.load() & YOUNG) == 0) {
      mChanged.wait(hold);
      continue;
    }
    const int64_t ends = mEnds.load();
    if (Now() < ends) {
      mChanged.wait_until(hold, std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ends)));
      continue;
    }
    if ((mState.fetch_and(~YOUNG) & ~YOUNG) == 0 && mHeld) Release();
  }
}
