// What an Open does with a journal found beside a tree file: a hot journal means the last commit did not
// complete, and the file goes back to that commit before it is used. A journal is looked at only while the
// tree file is held, so no writer can be adding to it meanwhile.
#pragma once

#include "stream/cStream.h"

class cJournalRecovery {
 public:
  // A journal lies beside the tree file.
  static bool Exists(const char* treeName);
  // Opens `stream` read-only or read-write on an existing tree file. A journal found while the stream holds
  // the file is rolled back first, which needs the file to itself, so the stream lets it go meanwhile.
  // False when the open or the rollback fails.
  static bool OpenRolledBack(cStream* stream, const char* treeName);
  // Rolls the tree file back to its committed state when a hot journal lies beside it, holding the file
  // exclusively meanwhile. True when there is nothing to roll back or the rollback is complete and the
  // journal gone; false (journal kept) when the file is held elsewhere, a read or write fails, or the
  // journal is not one of this file (another format, sizes other than its header states, a committed state
  // longer than the file).
  static bool Rollback(const char* treeName);
  // Removes a journal beside a file that is being created anew.
  static bool Discard(const char* treeName);
};
