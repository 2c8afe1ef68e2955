// Timer family of the exported interface, and the release of memory blocks the library hands out.
#include <cstdlib>
#include <new>
#include <type_traits>

#include "kelvara.h"
#include "measure/cTimer.h"

// Timers are released by free alone.
static_assert(std::is_trivially_destructible<cTimer>::value, "f_timer_Delete runs no destructor");

namespace {
// The handle is the timer's own address under another type, so this cast undoes the one in f_timer
// and no table of handles is kept.
cTimer* TimerOf(kelvara_timer* timer) { return reinterpret_cast<cTimer*>(timer); }
}  // namespace

extern "C" {

KELVARA_API kelvara_timer* KELVARA_CALL f_timer(void) {
  // Memory comes from malloc rather than plain new because f_timer_Delete gives it back with free.
  // Placement new then constructs the timer inside that block.
  void* block = std::malloc(sizeof(cTimer));
  if (block == nullptr) return nullptr;
  return reinterpret_cast<kelvara_timer*>(new (block) cTimer());
}

KELVARA_API int32_t KELVARA_CALL f_timer_Start(kelvara_timer* timer) {
  if (timer == nullptr) return 0;
  return int32_t(uint32_t(TimerOf(timer)->Start()));
}

KELVARA_API void KELVARA_CALL f_timer_Stop(kelvara_timer* timer) {
  if (timer != nullptr) TimerOf(timer)->Stop();
}

KELVARA_API int32_t KELVARA_CALL f_timer_Print(kelvara_timer* timer, const char* text) {
  if (timer == nullptr) return 0;
  return TimerOf(timer)->Print(text, "kelvara.log");
}

KELVARA_API void KELVARA_CALL f_timer_Delete(void* block) { std::free(block); }

#if defined(__ELF__)
// An alias binds a second name to the same function and needs its target defined in this unit
// under its unmangled name, hence the extern "C" block.
KELVARA_API void KELVARA_CALL f_tuples_Delete(void* block) __attribute__((alias("f_timer_Delete")));
#else
KELVARA_API void KELVARA_CALL f_tuples_Delete(void* block) { f_timer_Delete(block); }
#endif

}  // extern "C"
