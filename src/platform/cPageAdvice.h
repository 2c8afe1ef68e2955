// Hints to the system on how a block of memory is used; they change no byte of it, only how the system
// backs its pages.
#pragma once

#include <cstddef>

class cPageAdvice {
 public:
  // The block at `bytes` is used throughout, at random: large pages may back it as it is touched, so that
  // its use takes fewer page faults and address translations. Nothing happens where the system has none.
  static void PreferLargePages(void* bytes, size_t size);
};
