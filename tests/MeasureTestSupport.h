// Helpers of the timer and statistics suites.
#pragma once

#include <time.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

// Spends about `milliseconds` of this process's processor time.
inline void BurnProcessor(int milliseconds) {
  auto now = [] {
    timespec time;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
  };
  const int64_t end = now() + int64_t(milliseconds) * 1000000;
  volatile uint64_t sink = 0;
  while (now() < end) {
    for (int i = 0; i < 10000; i++) sink = sink + uint64_t(i);
  }
}

// The whole content of a file; empty when it cannot be read.
inline std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}
