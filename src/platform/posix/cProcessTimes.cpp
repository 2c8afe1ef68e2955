#include "platform/cProcessTimes.h"

#include <sys/resource.h>
#include <time.h>

namespace {
#if defined(CLOCK_MONOTONIC_COARSE)
const clockid_t TICK_CLOCK = CLOCK_MONOTONIC_COARSE;
const clockid_t CALENDAR_CLOCK = CLOCK_REALTIME_COARSE;
#else
const clockid_t TICK_CLOCK = CLOCK_MONOTONIC;
const clockid_t CALENDAR_CLOCK = CLOCK_REALTIME;
#endif

const int64_t REFRESH_NANOSECONDS = 1000000;

// The last process times read and when they go stale; per thread, so no reader races another. In the
// initial-exec model, since a reading reaches it on every cache access: the default model of a shared
// library looks it up through a call each time, which took a third of a reading. Its 32 bytes fit the
// room the loader keeps for libraries opened later (a host's dlopen, Python's import).
struct cTimesCache {
  uint64_t mKernelTicks = 0;
  uint64_t mUserTicks = 0;
  int64_t mCalendarSeconds = 0;
  int64_t mStaleAt = 0;  // TICK_CLOCK nanoseconds; 0 forces the first reading
};
__attribute__((tls_model("initial-exec"))) thread_local cTimesCache tCache;

int64_t Nanoseconds(const timespec& time) { return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec; }

uint64_t Ticks(const timeval& time) { return uint64_t(time.tv_sec) * 10000000u + uint64_t(time.tv_usec) * 10u; }
}  // namespace

void cProcessTimes::Read(uint64_t* kernelTicks, uint64_t* userTicks, int64_t* calendarSeconds) {
  timespec now;
  clock_gettime(TICK_CLOCK, &now);
  if (Nanoseconds(now) >= tCache.mStaleAt) {
    rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
      tCache.mKernelTicks = Ticks(usage.ru_stime);
      tCache.mUserTicks = Ticks(usage.ru_utime);
    }
    timespec calendar;
    clock_gettime(CALENDAR_CLOCK, &calendar);
    tCache.mCalendarSeconds = calendar.tv_sec;
    tCache.mStaleAt = Nanoseconds(now) + REFRESH_NANOSECONDS;
  }
  *kernelTicks = tCache.mKernelTicks;
  *userTicks = tCache.mUserTicks;
  *calendarSeconds = tCache.mCalendarSeconds;
}
