// Process processor times and calendar time for the timers. Readings run around every cache access, so
// the processor times are refreshed at most about once a millisecond; like the scheduler-tick times of
// other systems they advance in steps.
#pragma once

#include <cstdint>

class cProcessTimes {
 public:
  // Kernel and user time of the whole process in 100 ns ticks.
  static void Read(uint64_t* kernelTicks, uint64_t* userTicks);
  // Seconds since 1970.
  static int64_t CalendarSeconds();
};
