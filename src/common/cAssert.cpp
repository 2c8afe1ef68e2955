/*
 * Reports a failed check on the error stream, then aborts the process without returning.
 */
#include "common/cAssert.h"

#include <cstdio>
#include <cstdlib>

namespace kelvara {
void AssertFailed(const char* expression, const char* source, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, source, line);
  std::fflush(stderr);
  std::abort();
}
}  // namespace kelvara
