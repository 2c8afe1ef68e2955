// Process processor times and calendar time for the timers. Readings run around every cache access, so
// both are refreshed at most about once a millisecond, from one cheap clock reading per call; like the
// scheduler-tick times of other systems they advance in steps.
#pragma once

#include <cstdint>

class cProcessTimes {
 public:
  // Kernel and user time of the whole process in 100 ns ticks, and the seconds since 1970.
  static void Read(uint64_t* kernelTicks, uint64_t* userTicks, int64_t* calendarSeconds);
};
