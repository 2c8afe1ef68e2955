#include "platform/cPageAdvice.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void cPageAdvice::PreferLargePages(void* bytes, size_t size) {
#if defined(MADV_HUGEPAGE)
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const uintptr_t mask = static_cast<uintptr_t>(page) - 1;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(bytes) + mask) & ~mask;
  const uintptr_t to = (reinterpret_cast<uintptr_t>(bytes) + size) & ~mask;
  // A refusal (no large pages configured, say) leaves the block as it was, which is all a hint may do.
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)bytes;
  (void)size;
#endif
}
