// What an open does with the journal found beside a tree file, named from the file's real path so that every
// name of the file finds it. A journal is hot only for the file and the commit it was written for: the
// file's header area is the committed one the journal records (apart from the mark), or a torn write of the
// journal's sealed COMMIT bytes over it. A read-write open rolls a hot journal back; a read-only open reads
// the last commit through it (cJournalView) and changes neither file. A journal whose commit completed (the
// file's header area is its COMMIT bytes) is removed. Any other journal (of another commit or file, damaged,
// cut short of the batches the file's mark relies on) is never applied: a read-write open renames it to
// "<journal>.stale", and the opening says so. A file marked mid-change without a journal it can use is
// refused, with that reason. The files are looked at only while the tree file is held, so no writer can be
// changing them meanwhile: held alone, or, for a file shared by the lock protocol (`locks`), while the
// reader holds SHARED or by the one writer, which rolls back only once EXCLUSIVE.
#pragma once

#include <memory>
#include <string>

#include "journal/cFileLocks.h"
#include "stream/cStream.h"

class cJournalRecovery {
 public:
  struct sOpening {
    std::unique_ptr<cStream> mStream;  // the file as of its last commit; null when the open failed
    bool mIsRefused = false;           // the file is mid-change and its journal is missing or unusable
    std::string mNote;                 // what was found beside the file and done with it; empty: nothing
  };

  // Opens the existing tree file `treeName` read-only or read-write and deals with its journal as above.
  // With `locks` (open, of the same file) it opens in the protocol's role and waits for EXCLUSIVE before
  // it rolls back, bumping the commit counter; a wait past the busy timeout fails the open as busy.
  static sOpening Open(const char* treeName, bool readOnly, cFileLocks* locks = nullptr);
  // A read-write Open that keeps nothing open: true when no journal lies beside the file, or the file now
  // stands at its last commit without one; false when the file is held elsewhere, a read or write failed,
  // or the open was refused. `note` (may be null) gets what was found.
  static bool Rollback(const char* treeName, std::string* note = nullptr, cFileLocks* locks = nullptr);
  // A journal lies beside the tree file.
  static bool Exists(const char* treeName);
  // Removes a journal beside a file that is being created anew.
  static bool Discard(const char* treeName);
};
