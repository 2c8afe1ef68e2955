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

// Exit statuses shared by every command.
const int EXIT_OK = 0;
const int EXIT_FAILED = 1;  // the work failed: bad input, a damaged file, a wrong answer
const int EXIT_USAGE = 2;   // the command line was wrong
