// A read-only index's hold on the shared lock of the tree-file protocol (journal/cFileLocks.h), kept across
// its queries for a short lease, so that a query on any of its threads pays no system call for it:
//
//   FREE   --Enter: SHARED taken (refused while a writer waits), the commit counter read--> YOUNG
//   YOUNG  --Enter: joins (a flag of its reader, no system call)--> YOUNG
//   YOUNG  --the lease ends (Enter, or the releaser thread)--> OLD
//   OLD    --Enter, no writer waits in PENDING--> YOUNG (renewed; no commit can have come)
//   OLD    --Enter, a writer waits--> the query waits, with new ones, until those inside have left
//   OLD    --the last query inside leaves, or none was inside--> FREE (SHARED let go)
//
// A releaser thread ends the lease on time, so an idle index keeps no writer out beyond the lease. A waiting
// writer so waits at most the lease and the longest query beyond what the queries under way cost it, and is
// never starved: a lease is renewed only while no writer waits. A commit cannot fall inside a lease, so every
// query under one sees one commit. A lease of 0 holds the lock only while queries are inside.
//
// Each reader (a tree of the index, one query at a time) marks itself inside on a cache line of its own, so
// queries on many threads write nothing they share: a query and the end of the lease each write their flag
// before they read the other's, and one of the two always sees the other.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "journal/cFileLocks.h"

class cReadLease {
 public:
  cReadLease() = default;
  cReadLease(const cReadLease&) = delete;
  cReadLease& operator=(const cReadLease&) = delete;
  ~cReadLease() { Close(); }

  // Locks of the existing file `treeName` for `readers` readers; waits give up after `busyTimeout`
  // milliseconds. The releaser thread starts here; without one the lease is 0.
  bool Open(const char* treeName, uint32_t busyTimeout, std::chrono::microseconds length, size_t readers);
  // Lets the lock go and stops the releaser; no query may be inside.
  void Close();

  // A query of `reader` (below the readers of Open, one query at a time each) begins under the shared
  // lock; `counter` is the commit counter read when the lock was taken. False when a writer kept the lock
  // past the busy timeout, or the lock failed (cSystemError has why).
  bool Enter(size_t reader, uint64_t& counter);
  // The query of `reader` is over.
  void Leave(size_t reader);

  // A query inside the lease of an index from a successful Enter until it goes out of scope; inside at once,
  // at counter 0, for an index without a lease (one that takes no lock a query).
  class cQuery {
   public:
    cQuery(cReadLease* lease, size_t reader)
        : mLease(lease), mReader(reader), mIsInside(lease == nullptr || lease->Enter(reader, mCounter)) {}
    cQuery(const cQuery&) = delete;
    cQuery& operator=(const cQuery&) = delete;
    ~cQuery() {
      if (mLease != nullptr && mIsInside) mLease->Leave(mReader);
    }
    bool IsInside() const { return mIsInside; }
    uint64_t GetCounter() const { return mCounter; }

   private:
    cReadLease* mLease;
    size_t mReader;
    uint64_t mCounter = 0;
    bool mIsInside;
  };

 private:
  struct alignas(64) cReader {
    std::atomic<bool> mInside{false};
  };

  static constexpr std::chrono::milliseconds DRAIN_LOOK{1};  // how often a draining wait looks at the writer

  static int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
  bool EnterSlowly(size_t reader, uint64_t& counter);
  // A query's wait ends busy.
  bool GiveUp();
  bool IsYoung() const { return mYoung.load() && Now() < mEnds.load(); }
  bool NobodyInside() const;
  // The lease starts anew, young from now; under mLock.
  void Renew();
  // SHARED goes; under mLock, nobody inside.
  void Release();
  void EndOnTime();

  alignas(64) std::atomic<bool> mYoung{false};  // queries may join without the mutex: read by every query
  std::atomic<int64_t> mEnds{0};                // when the young lease ends, in steady_clock ticks
  std::atomic<uint64_t> mCounter{0};            // read when SHARED was taken
  std::unique_ptr<cReader[]> mReaders;
  size_t mReaderCount = 0;
  alignas(64) std::mutex mLock;      // over taking, renewing and letting go of SHARED
  std::condition_variable mChanged;  // a lease began or ended, the lock went, or Close
  cFileLocks mLocks;
  bool mHeld = false;      // SHARED is held
  bool mTaking = false;    // a query takes SHARED, outside the mutex
  bool mStopping = false;  // Close asks the releaser to end
  std::chrono::steady_clock::duration mLength{0};
  std::chrono::milliseconds mBusyTimeout{0};
  std::thread mReleaser;
};
