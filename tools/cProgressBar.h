// A one-line progress display on a terminal: a bar, the percentage and the ETA when the total is known,
// the count and the rate always. It draws only when enabled and at most ten times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

class cProgressBar {
 public:
  // `total` is the amount of work (bytes, say) or 0 when unknown; `unit` names what `count` counts.
  cProgressBar(FILE* output, bool enabled, uint64_t total, const std::string& unit);

  // Redraws when due: `done` of the total, `count` items so far.
  void Update(uint64_t done, uint64_t count);
  // Clears the line.
  void Finish();

  // The line for `done` of `total` (0: unknown), `count` items after `seconds`.
  static std::string Format(uint64_t done, uint64_t total, uint64_t count, double seconds, const std::string& unit);

 private:
  typedef std::chrono::steady_clock tClock;

  FILE* mOutput;
  bool mEnabled;
  uint64_t mTotal;
  std::string mUnit;
  tClock::time_point mStart;
  tClock::time_point mLastDraw;
  bool mDrawn = false;
};
