#include "measure/cTimer.h"

#include <ctime>

#include "platform/cProcessTimes.h"

namespace {
void PrintSeconds(FILE* output, double seconds, bool unknown) {
  if (unknown) {
    std::fputs("x", output);
  } else {
    std::fprintf(output, "%g", seconds);
  }
}
}  // namespace

int64_t cTimer::Start() {
  ResetTimes();
  Run();
  return mRealStart;
}

void cTimer::Run() {
  cProcessTimes::Read(&mKernelStart, &mUserStart, &mRealStart);
}

void cTimer::Stop() {
  cProcessTimes::Read(&mKernelStop, &mUserStop, &mRealStop);
  mUserTime += mUserStop - mUserStart;
  mKernelTime += mKernelStop - mKernelStart;
  mRealTime += static_cast<double>(mRealStop - mRealStart);  // whole seconds: exact in a double
}

// Readings advance in steps, so most measurements of short work are nothing at all: they count, and add
// nothing to the sums.
void cTimer::Accumulate() {
  mSumCount++;
  if (mUserTime == 0 && mKernelTime == 0 && mRealTime == 0.0) return;
  const double user = UserSeconds();
  const double kernel = KernelSeconds();
  mRealSum += mRealTime;
  mCpuSum += user + kernel;
  mUserSum += user;
  mKernelSum += kernel;
}

void cTimer::ResetTimes() {
  mUserTime = 0;
  mKernelTime = 0;
  mRealTime = 0.0;
}

void cTimer::ClearSums() {
  mRealSum = 0.0;
  mCpuSum = 0.0;
  mUserSum = 0.0;
  mKernelSum = 0.0;
  mSumCount = 0;
}

int cTimer::Print(const char* text, const char* fileName) const {
  if (fileName == nullptr) return PrintTo(stdout, text);
  FILE* file = std::fopen(fileName, "a");
  if (file == nullptr) return std::printf("Error opening file %s for writing!\n", fileName);
  PrintTo(file, text);
  return std::fclose(file);
}

int cTimer::PrintTo(FILE* output, const char* text) const {
  const double user = UserSeconds();
  const double kernel = KernelSeconds();
  const double processor = user + kernel;
  const double offProcessor = mRealTime - processor;
  // Calendar seconds are coarse: a real time below the processor time is shown as unknown.
  const bool unknown = offProcessor < 0;
  PrintSeconds(output, mRealTime, unknown);
  std::fprintf(output, " (%g(%g+%g) + ", processor, user, kernel);
  PrintSeconds(output, offProcessor, unknown);
  return std::fprintf(output, ")s %s", text == nullptr ? "" : text);
}
