// Precondition checks of the library's internal interfaces. A failed check is a programming error inside
// the library or its direct (internal) callers, never a result of host input: it reports the expression
// and the source, then aborts.
#pragma once

namespace kelvara {
[[noreturn]] void AssertFailed(const char* expression, const char* source, int line);
}  // namespace kelvara

#define KELVARA_ASSERT(expression, text, source) \
  ((expression) ? (void)0 : ::kelvara::AssertFailed(text, source, __LINE__))
