// One subcommand of the kelvara tool: its name, help texts, the options it accepts and its entry point.
#pragma once

#include <string>
#include <vector>

class cArguments;

struct cOption {
  const char* mName;  // long name without the leading dashes
  char mShort;        // single-letter alias, or 0
  bool mTakesValue;
};

struct cCommand {
  const char* mName;
  const char* mSummary;  // one line for `kelvara --help`
  const char* mHelp;     // the text of `kelvara NAME --help`
  std::vector<cOption> mOptions;
  // The exit status: 0 on success.
  int (*mRun)(const cArguments& arguments);
};

// Exit statuses shared by every command, listed by `kelvara --help`.
const int EXIT_OK = 0;
const int EXIT_BAD_INPUT = 1;  // bad input: a malformed line or point, a file that is not to be replaced
const int EXIT_IO = 2;         // the system refused: a file missing, unwritable, full or busy; no memory
const int EXIT_DAMAGED = 3;    // the tree file is damaged; an answer printed may be incomplete
const int EXIT_USAGE = 4;      // the command line was wrong
