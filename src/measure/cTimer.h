// Stopwatch of the process's processor time (100 ns ticks) and of calendar time (whole seconds).
// Run/Stop pairs sum several intervals; Accumulate adds a finished measurement to running sums.
// Holds no resource, so a timer may be released without running a destructor.
#pragma once

#include <cstdint>
#include <cstdio>

class cTimer {
 public:
  static constexpr int64_t mTicksPerSecond = 10000000;

  // Clears the measured times, then takes the start readings; returns the calendar seconds read.
  int64_t Start();
  // Takes the start readings and keeps the measured times.
  void Run();
  // Adds the time since the last start readings to the measured times.
  void Stop();
  // Adds the measured times to the sums.
  void Accumulate();
  void ResetTimes();
  void ClearSums();

  // Appends the report line ending in `text` to `fileName`, or writes it on standard output when the name
  // is null. Returns the result of closing the file, of printing the open error, or of the last write.
  int Print(const char* text, const char* fileName) const;
  // Writes the report line into `output`; returns the result of the last write.
  int PrintTo(FILE* output, const char* text) const;

  uint64_t mKernelStart = 0;  // process kernel ticks at the last start reading
  uint64_t mUserStart = 0;
  int64_t mRealStart = 0;  // calendar seconds at the last start reading
  uint64_t mKernelStop = 0;
  uint64_t mUserStop = 0;
  int64_t mRealStop = 0;
  uint64_t mUserTime = 0;  // measured ticks
  uint64_t mKernelTime = 0;
  double mRealTime = 0.0;  // measured seconds
  double mRealSum = 0.0;   // seconds, over the accumulated measurements
  double mCpuSum = 0.0;
  double mUserSum = 0.0;
  double mKernelSum = 0.0;
  int32_t mSumCount = 0;  // accumulated measurements

 private:
  double UserSeconds() const { return double(mUserTime) / double(mTicksPerSecond); }
  double KernelSeconds() const { return double(mKernelTime) / double(mTicksPerSecond); }
};
