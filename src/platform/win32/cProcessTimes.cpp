#include "platform/cProcessTimes.h"

#include <windows.h>

#include <ctime>

namespace {
// The last process times read and the tick after which they are stale; per thread, so no reader races
// another.
struct cTimesCache {
  uint64_t mKernelTicks = 0;
  uint64_t mUserTicks = 0;
  int64_t mCalendarSeconds = 0;
  ULONGLONG mStaleAt = 0;  // GetTickCount64 milliseconds; 0 forces the first reading
};
thread_local cTimesCache tCache;

uint64_t Ticks(const FILETIME& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }
}  // namespace

void cProcessTimes::Read(uint64_t* kernelTicks, uint64_t* userTicks, int64_t* calendarSeconds) {
  const ULONGLONG now = GetTickCount64();
  if (now >= tCache.mStaleAt) {
    FILETIME creation, exit, kernel, user;
    if (GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) {
      tCache.mKernelTicks = Ticks(kernel);
      tCache.mUserTicks = Ticks(user);
    }
    tCache.mCalendarSeconds = std::time(nullptr);
    tCache.mStaleAt = now + 1;
  }
  *kernelTicks = tCache.mKernelTicks;
  *userTicks = tCache.mUserTicks;
  *calendarSeconds = tCache.mCalendarSeconds;
}
