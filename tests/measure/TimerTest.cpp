/*
 * Checks how cTimer reports, sums and takes its measurements, and how the readings of
 * cProcessTimes behave. The report and sum tests put ticks and seconds straight into the timer's
 * public fields, so their expected texts and numbers are exact. The measurement tests burn real
 * processor time between Start, Run and Stop, so they compare bounds and order instead of exact
 * values. Processor time is held in ticks of 100 nanoseconds, 10000000 to the second, while real
 * time is a double in seconds.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "MeasureTestSupport.h"
#include "TestSupport.h"
#include "measure/cTimer.h"
#include "platform/cProcessTimes.h"

namespace {

// Long enough that the system's split of processor time into user and kernel parts, which it may settle in
// steps of a few scheduler ticks (Wine does), still gives the user part some of it.
const int BURN_MILLISECONDS = 100;
const uint64_t TICKS_PER_MILLISECOND = 10000;

// Builds a timer as if a measurement had just ended, without running the clock. The sums keep
// their initial zeros, which the Accumulate tests rely on.
cTimer TimerWith(uint64_t userTicks, uint64_t kernelTicks, double realSeconds) {
  cTimer timer;
  timer.mUserTime = userTicks;
  timer.mKernelTime = kernelTicks;
  timer.mRealTime = realSeconds;
  return timer;
}

// Adds both parts because the system decides how a burn is split between them; bounds on the total
// hold whichever part receives the time.
uint64_t ProcessorTicks(const cTimer& timer) { return timer.mUserTime + timer.mKernelTime; }

struct LineCase {
  uint64_t userTicks, kernelTicks;
  double realSeconds;
  const char* text;
  const char* line;
};
// The line reads real (processor(user+kernel) + off)s text. For 15000000 and 5000000 ticks in 3
// real seconds that is 1.5+0.5 = 2 on the processor and 3-2 = 1 off it. When real time is below
// processor time, an "x" replaces both the real and the off-processor figure. A null text adds
// nothing after the trailing space.
const LineCase kLineCases[] = {
    {0, 0, 0.0, "", "0 (0(0+0) + 0)s "},
    {15000000, 5000000, 3.0, "done\n", "3 (2(1.5+0.5) + 1)s done\n"},
    {0, 0, 5.0, "t", "5 (0(0+0) + 5)s t"},
    {2500000, 2500000, 0.5, "t", "0.5 (0.5(0.25+0.25) + 0)s t"},  // nothing off the processor is no "x"
    {10000000, 0, 0.0, "t", "x (1(1+0) + x)s t"},                  // real time below processor time
    {1, 0, 0.0, "t", "x (1e-07(1e-07+0) + x)s t"},
    {0, 0, 0.0, nullptr, "0 (0(0+0) + 0)s "},
};

TEST(TimerReport, LineShowsRealProcessorAndOffProcessorSeconds) {
  for (const auto& c : kLineCases) {
    const cTimer timer = TimerWith(c.userTicks, c.kernelTicks, c.realSeconds);
    int result = 0;
    // A null file name sends the line to standard output, where CaptureStdout can pick it up.
    const std::string output = CaptureStdout([&] { result = timer.Print(c.text, nullptr); });
    EXPECT_EQ(output, c.line) << c.line;
    // Standard output: the result of the last write, ")s " and the text.
    EXPECT_EQ(result, int(3 + (c.text ? std::strlen(c.text) : 0))) << c.line;
  }
}

TEST(TimerReport, NewTimerShowsZeroTimes) {
  const cTimer timer;
  EXPECT_EQ(CaptureStdout([&] { timer.Print("\n", nullptr); }), "0 (0(0+0) + 0)s \n");
  EXPECT_EQ(timer.mSumCount, 0);
  EXPECT_EQ(timer.mCpuSum, 0.0);
}

using TimerFileTest = TempDirTest;

TEST_F(TimerFileTest, PrintAppendsToTheFileAndCreatesAMissingOne) {
  const cTimer timer = TimerWith(15000000, 5000000, 3.0);
  // With a file name the result is that of closing the file, so 0 means success, unlike the
  // character count returned for standard output.
  EXPECT_EQ(timer.Print("first\n", "report.log"), 0);
  EXPECT_EQ(ReadText("report.log"), "3 (2(1.5+0.5) + 1)s first\n");

  {
    // The enclosing block ends the stream's life, which flushes and closes the file before Print
    // opens it for appending.
    std::ofstream existing("existing.log");
    existing << "earlier\n";
  }
  EXPECT_EQ(timer.Print("second\n", "existing.log"), 0);
  EXPECT_EQ(ReadText("existing.log"), "earlier\n3 (2(1.5+0.5) + 1)s second\n");
}

TEST_F(TimerFileTest, TwoPrintsAppendTheSameMeasurementTwice) {
  const cTimer timer = TimerWith(10000000, 0, 0.0);
  // The capture shows that a successful print to a file leaves standard output empty. The timer is
  // const, so the first print cannot alter what the second one writes.
  const std::string output = CaptureStdout([&] {
    timer.Print("a\n", "report.log");
    timer.Print("a\n", "report.log");
  });
  EXPECT_EQ(output, "");
  EXPECT_EQ(ReadText("report.log"), "x (1(1+0) + x)s a\nx (1(1+0) + x)s a\n");
}

TEST_F(TimerFileTest, UnopenableFilePrintsTheErrorLineAndWritesNothing) {
  const cTimer timer;
  const std::string missing = PathOf("missing/report.log");
  // Two ways for the open to fail: the first path is a directory, the second lies in a directory
  // that does not exist.
  const std::string paths[] = {Directory(), missing};
  for (const std::string& path : paths) {
    int result = 0;
    const std::string output = CaptureStdout([&] { result = timer.Print("t\n", path.c_str()); });
    const std::string expected = "Error opening file " + path + " for writing!\n";
    EXPECT_EQ(output, expected);
    // The result here is the length of the error line, so a positive value can also mean that the
    // file was not opened.
    EXPECT_EQ(result, int(expected.size())) << path;
  }
  // The failed open must not have created the absent parent directory along the way.
  struct stat info;
  EXPECT_NE(stat(PathOf("missing").c_str(), &info), 0);
}

TEST(TimerReport, FailedWriteShowsInTheCloseResult) {
  struct stat info;
  // /dev/full accepts an open but refuses the data with a "no space" error. The short line stays
  // in the stdio buffer until the close flushes it, so the failure appears there as EOF. Systems
  // without the device skip the test.
  if (stat("/dev/full", &info) != 0) GTEST_SKIP() << "no /dev/full";
  const cTimer timer;
  EXPECT_EQ(timer.Print("t\n", "/dev/full"), EOF);
}

TEST(TimerSums, AccumulateAddsTheMeasurementInSeconds) {
  // Each call adds 2 user, 1 kernel and 4 real seconds. Two calls therefore give sums of 4, 2 and
  // 8, and 4+2 = 6 for the processor sum.
  cTimer timer = TimerWith(20000000, 10000000, 4.0);
  timer.Accumulate();
  timer.Accumulate();
  EXPECT_EQ(timer.mSumCount, 2);
  EXPECT_DOUBLE_EQ(timer.mRealSum, 8.0);
  EXPECT_DOUBLE_EQ(timer.mUserSum, 4.0);
  EXPECT_DOUBLE_EQ(timer.mKernelSum, 2.0);
  EXPECT_DOUBLE_EQ(timer.mCpuSum, 6.0);
  // Accumulating leaves the measurement itself.
  EXPECT_EQ(timer.mUserTime, 20000000u);
  EXPECT_EQ(timer.mRealTime, 4.0);
}

// A measurement counts whether it took any time or none, and each part that took some reaches its sums.
struct PartCase {
  uint64_t user, kernel;  // ticks
  double real;            // seconds
};
const PartCase kParts[] = {{0, 0, 0.0}, {0, 0, 1.0}, {0, 5000000, 0.0}, {10000000, 0, 0.0}, {10000000, 5000000, 2.0}};
TEST(TimerSums, EveryMeasurementCountsAndEachPartReachesItsSums) {
  for (const auto& c : kParts) {
    cTimer timer = TimerWith(c.user, c.kernel, c.real);
    timer.Accumulate();
    // 1e7 ticks make a second, so 5000000 kernel ticks must reach the kernel and processor sums as
    // 0.5.
    const double user = double(c.user) / 1e7, kernel = double(c.kernel) / 1e7;
    const std::string what = std::to_string(c.user) + "/" + std::to_string(c.kernel) + "/" + std::to_string(c.real);
    EXPECT_EQ(timer.mSumCount, 1) << what;
    EXPECT_DOUBLE_EQ(timer.mRealSum, c.real) << what;
    EXPECT_DOUBLE_EQ(timer.mUserSum, user) << what;
    EXPECT_DOUBLE_EQ(timer.mKernelSum, kernel) << what;
    EXPECT_DOUBLE_EQ(timer.mCpuSum, user + kernel) << what;
  }
}

TEST(TimerSums, ResetTimesAndClearSumsEachClearTheirOwnFields) {
  cTimer timer = TimerWith(20000000, 10000000, 4.0);
  timer.Accumulate();

  // Clearing the measurement must leave the sums alone: the processor sum stays at 2+1 = 3
  // seconds.
  timer.ResetTimes();
  EXPECT_EQ(timer.mUserTime, 0u);
  EXPECT_EQ(timer.mKernelTime, 0u);
  EXPECT_EQ(timer.mRealTime, 0.0);
  EXPECT_EQ(timer.mSumCount, 1);
  EXPECT_DOUBLE_EQ(timer.mCpuSum, 3.0);

  // A nonzero marker, so that the last check can tell whether ClearSums touched the measurement as
  // well.
  timer.mUserTime = 7;
  timer.ClearSums();
  EXPECT_EQ(timer.mSumCount, 0);
  EXPECT_EQ(timer.mRealSum, 0.0);
  EXPECT_EQ(timer.mCpuSum, 0.0);
  EXPECT_EQ(timer.mUserSum, 0.0);
  EXPECT_EQ(timer.mKernelSum, 0.0);
  EXPECT_EQ(timer.mUserTime, 7u);
}

TEST(TimerMeasurement, StartClearsTheTimesAndReturnsTheCalendarSeconds) {
  // Nonzero starting values make the clearing by Start visible.
  cTimer timer = TimerWith(5, 5, 5.0);
  const int64_t before = std::time(nullptr);
  const int64_t started = timer.Start();
  const int64_t after = std::time(nullptr);
  EXPECT_EQ(ProcessorTicks(timer), 0u);
  EXPECT_EQ(timer.mRealTime, 0.0);
  EXPECT_EQ(started, timer.mRealStart);
  // The coarse calendar clock may lag time() by a tick.
  EXPECT_GE(started, before - 1);
  EXPECT_LE(started, after);
}

TEST(TimerMeasurement, StopAddsTheProcessorTimeInHundredNanosecondTicks) {
  cTimer timer;
  timer.Start();
  BurnProcessor(BURN_MILLISECONDS);
  timer.Stop();
  EXPECT_GT(timer.mUserTime, 0u);
  // Orders of magnitude only: not microseconds, not milliseconds.
  EXPECT_GE(ProcessorTicks(timer), TICKS_PER_MILLISECOND * BURN_MILLISECONDS / 10);
  EXPECT_LE(ProcessorTicks(timer), TICKS_PER_MILLISECOND * BURN_MILLISECONDS * 100);
  EXPECT_GE(timer.mRealTime, 0.0);
}

TEST(TimerMeasurement, RunAfterStopAddsTheNextIntervalAndStartBeginsAnew) {
  cTimer timer;
  timer.Start();
  BurnProcessor(BURN_MILLISECONDS);
  timer.Stop();
  const uint64_t first = ProcessorTicks(timer);

  // Run resumes without clearing, so the next Stop adds the second burn to the first.
  timer.Run();
  BurnProcessor(BURN_MILLISECONDS);
  timer.Stop();
  const uint64_t both = ProcessorTicks(timer);
  EXPECT_GT(both, first);

  timer.Start();
  EXPECT_EQ(ProcessorTicks(timer), 0u);
  // Nothing is burned between this Start and Stop, so the total stays below the first burn, which
  // shows that the old intervals are gone.
  timer.Stop();
  EXPECT_LT(ProcessorTicks(timer), first);
}

TEST(TimerMeasurement, SecondStopCountsTheTimeSinceTheStartAgain) {
  cTimer timer;
  timer.Start();
  BurnProcessor(BURN_MILLISECONDS);
  timer.Stop();
  const uint64_t once = ProcessorTicks(timer);
  const double onceReal = timer.mRealTime;
  // Stop leaves the starting point in place. With 100 milliseconds at the first Stop, the second
  // adds the same 100 plus whatever has passed since, so the total at least doubles. Callers that
  // want separate intervals need Run between two stops.
  timer.Stop();
  EXPECT_GE(ProcessorTicks(timer), 2 * once);
  EXPECT_GE(timer.mRealTime, 2 * onceReal);
}

TEST(ProcessTimes, AdvanceUnderProcessorLoad) {
  uint64_t kernelBefore = 0, userBefore = 0, kernelAfter = 0, userAfter = 0;
  int64_t seconds = 0;
  cProcessTimes::Read(&kernelBefore, &userBefore, &seconds);
  BurnProcessor(BURN_MILLISECONDS);
  cProcessTimes::Read(&kernelAfter, &userAfter, &seconds);
  EXPECT_GT(userAfter, userBefore);
  // The burn may run entirely in user mode, so the kernel time is allowed to stand still.
  EXPECT_GE(kernelAfter, kernelBefore);
}

TEST(ProcessTimes, ReadingsNeverGoBack) {
  uint64_t kernel = 0, user = 0;
  int64_t seconds = 0;
  cProcessTimes::Read(&kernel, &user, &seconds);
  for (int i = 0; i < 2000; i++) {
    // Twenty short burns among the 2000 readings make the times move, while the readings between
    // them follow closely enough to expose a small step backwards.
    if (i % 100 == 0) BurnProcessor(1);
    uint64_t nextKernel = 0, nextUser = 0;
    cProcessTimes::Read(&nextKernel, &nextUser, &seconds);
    // ASSERT ends the test at the first step back, which keeps one fault from filling the log with
    // up to 2000 messages.
    ASSERT_GE(nextKernel, kernel) << i;
    ASSERT_GE(nextUser, user) << i;
    kernel = nextKernel;
    user = nextUser;
  }
}

// Readings within a millisecond may repeat the seconds read before, so a reading may lag the clock by as
// much, and by a tick of the coarse clock.
TEST(ProcessTimes, CalendarSecondsFollowTheSystemClock) {
  uint64_t kernel = 0, user = 0;
  int64_t seconds = 0;
  for (int i = 0; i < 3; i++) {
    const int64_t before = std::time(nullptr);
    cProcessTimes::Read(&kernel, &user, &seconds);
    const int64_t after = std::time(nullptr);
    EXPECT_GE(seconds, before - 1);
    EXPECT_LE(seconds, after);
    // Two milliseconds take the next reading past the span in which the earlier seconds may be
    // repeated.
    BurnProcessor(2);
  }
}

}  // namespace
