// Helpers of the timer and statistics suites.
#pragma once

#include <time.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

// Spends about `milliseconds` of processor time in the calling thread, until both the thread's and the
// process's clocks show it: under Wine the process's clock lags and jumps by whole scheduler ticks.
inline void BurnProcessor(int milliseconds) {
  auto now = [](clockid_t clock) {
    timespec time;
    clock_gettime(clock, &time);
    return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
  };
  const int64_t burn = int64_t(milliseconds) * 1000000;
  const int64_t threadEnd = now(CLOCK_THREAD_CPUTIME_ID) + burn;
  const int64_t processEnd = now(CLOCK_PROCESS_CPUTIME_ID) + burn;
  volatile uint64_t sink = 0;
  // About a millisecond of work per reading: where reading a clock is a system call (as under Wine),
  // frequent readings would spend the time in the kernel instead of the user part.
  while (now(CLOCK_THREAD_CPUTIME_ID) < threadEnd || now(CLOCK_PROCESS_CPUTIME_ID) < processEnd) {
    for (int i = 0; i < 1000000; i++) sink = sink + uint64_t(i);
  }
}

// The whole content of a text file, the platform's line ends read as "\n"; empty when it cannot be read.
inline std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}
