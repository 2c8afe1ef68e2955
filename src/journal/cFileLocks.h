// The lock protocol by which readers query a tree file while one writer changes it, after SQLite's rollback
// journal locking: byte locks on a descriptor of the tree file kept for them, and a commit counter in
// "<real path of the file>.counter" beside it. A process that holds the locks on several descriptors holds
// them as several holders.
//
//   reader  NONE --LockShared--> SHARED --UnlockShared--> NONE
//           LockShared takes PENDING shared for a moment (refused while a writer waits), then SHARED shared.
//   writer  NONE --LockExclusive--> PENDING --(the readers inside a query leave)--> EXCLUSIVE
//           EXCLUSIVE --UnlockExclusive--> NONE
//           PENDING exclusive keeps new readers out, so the readers in a query drain and the writer is never
//           starved; EXCLUSIVE is SHARED taken exclusively.
//
// The writer writes into the tree file only while EXCLUSIVE, and bumps the counter before its first write
// there. So a reader that holds SHARED finds the file at its last commit (or, after a writer died in a
// commit, with the hot journal that holds it), and a counter unlike the one it saw last tells it that a
// commit came in between. Every wait polls until the busy timeout; what then still holds the lock makes the
// call fail with the platform's busy code.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cPlatformFile.h"

class cFileLocks {
 public:
  cFileLocks() = default;
  cFileLocks(const cFileLocks&) = delete;
  cFileLocks& operator=(const cFileLocks&) = delete;
  ~cFileLocks() { Close(); }

  // A descriptor of the existing file `treeName` for the locks. A reader's holds the file BESIDE_WRITER, so
  // that the file is never let go while its tree reopens its stream; the writer's holds no role (its own
  // stream does) and is writable, as exclusive locks need. Waits give up after `busyTimeout` milliseconds.
  bool Open(const char* treeName, bool forWriter, uint32_t busyTimeout);
  // Releases every lock.
  void Close();
  bool IsOpen() const { return mFile.IsOpen(); }

  // `besidePending` lets a reader in while a writer waits in PENDING (not while it is EXCLUSIVE): for an
  // open, which a query of another tree in this process holding SHARED may be waiting for. `patience`
  // shortens the wait below the busy timeout.
  bool LockShared(bool besidePending = false, uint32_t patience = UINT32_MAX);
  void UnlockShared();
  // Whether no writer waits in PENDING or holds EXCLUSIVE: PENDING shared, taken and let go at once. A
  // reader holding SHARED may go on holding it while this is true.
  bool NoWriterWaits();
  bool LockExclusive();
  void UnlockExclusive();
  bool IsExclusive() const { return mIsExclusive; }

  // The counter as the last commit left it: 0 while no writer of the protocol has changed the file.
  uint64_t ReadCounter();
  // A new value for the counter, which never came before (a new counter file starts from the clock).
  bool BumpCounter();

 private:
  // Tries `attempt` again while another holder's lock refuses it, until the busy timeout or `patience`
  // milliseconds, whichever comes first.
  template <class Attempt>
  bool Waiting(Attempt attempt, uint32_t patience = UINT32_MAX);

  cPlatformFile mFile;     // the tree file, for the locks only
  cPlatformFile mCounter;  // the counter file, once it exists (writable for the writer)
  std::string mCounterName;
  uint32_t mBusyTimeout = 0;  // milliseconds
  bool mIsShared = false;
  bool mIsExclusive = false;
};
