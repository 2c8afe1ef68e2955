/*
 * Prints the message, flushes it and leaves through std::exit, which still runs static
 * destructors.
 */
#include "common/cFatal.h"

#include <cstdio>
#include <cstdlib>

void Fatal(const char* message, int exitCode) {
  std::fputs(message, stdout);
  std::fflush(stdout);
  std::exit(exitCode);
}
