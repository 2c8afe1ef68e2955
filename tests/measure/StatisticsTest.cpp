/*
 * Checks how counters, cache statistics and query statistics behave over measuring periods, and
 * what text the cache report prints. The helpers write known values straight into the public
 * fields; a test then makes the call under test and compares values, sums and run counts, or the
 * captured report. A counter or timer holds the current period's figure apart from its running
 * sum, so the tests pin down which of the two each call changes. The usual order is Reset once,
 * then BeginPeriod, the counting and an accumulate call for each period. In the query statistics,
 * plain counters stay outside that cycle.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "MeasureTestSupport.h"
#include "TestSupport.h"
#include "measure/cCacheStatistics.h"
#include "measure/cCounter.h"
#include "measure/cQueryStatistics.h"

namespace {

// Bypasses Increment and Accumulate, so value, sum and runs can be given unrelated numbers and a
// later check shows which of the three a call touched.
void SetCounter(cCounter& counter, uint32_t value, double sum, uint32_t runs) {
  counter.mValue = value;
  counter.mSum = sum;
  counter.mRuns = runs;
}

// Value and runs must match exactly, while the sum is compared with floating-point tolerance. The
// text in what names the counter when a check inside a loop fails.
void ExpectCounter(const cCounter& counter, uint32_t value, double sum, uint32_t runs, const std::string& what) {
  EXPECT_EQ(counter.mValue, value) << what;
  EXPECT_DOUBLE_EQ(counter.mSum, sum) << what;
  EXPECT_EQ(counter.mRuns, runs) << what;
}

// The same ticks go to user and kernel time, so the CPU time is twice userTicks. The sums and the
// sum count are left alone; they change only through the timer's own calls.
void SetTimes(cTimer& timer, uint64_t userTicks, double realSeconds) {
  timer.mUserTime = userTicks;
  timer.mKernelTime = userTicks;
  timer.mRealTime = realSeconds;
}

// Looks at the current period's times only. A timer whose sums are still filled passes, so tests
// that care about sums check them separately.
bool TimesAreZero(const cTimer& timer) {
  return timer.mUserTime == 0 && timer.mKernelTime == 0 && timer.mRealTime == 0.0;
}

TEST(Counter, NewCounterIsZero) {
  const cCounter counter;
  ExpectCounter(counter, 0, 0.0, 0, "new");
}

// Traces a counter through two periods: 2 is accumulated, then 3, giving a sum of 5 over 2 runs.
// Accumulate leaves the value readable, Reset zeroes only the value, and Clear zeroes all three
// fields.
TEST(Counter, PeriodsAddToTheSumAndResetKeepsIt) {
  cCounter counter;
  counter.Increment();
  counter.Increment();
  counter.Accumulate();
  ExpectCounter(counter, 2, 2.0, 1, "after one period");

  // Without this Reset the second period would go on from 2 to 5, and the sum would end at 7
  // instead of 5.
  counter.Reset();
  ExpectCounter(counter, 0, 2.0, 1, "after Reset");
  for (int i = 0; i < 3; i++) counter.Increment();
  counter.Accumulate();
  EXPECT_EQ(counter.GetValue(), 3u);
  ExpectCounter(counter, 3, 5.0, 2, "after two periods");

  counter.Clear();
  ExpectCounter(counter, 0, 0.0, 0, "after Clear");
}

// With all 32 bits set, a conversion through a signed integer would add -1. The expected number is
// exactly representable in a double.
TEST(Counter, SumTakesTheValueAsUnsigned) {
  cCounter counter;
  counter.mValue = 0xFFFFFFFFu;
  counter.Accumulate();
  EXPECT_DOUBLE_EQ(counter.mSum, 4294967295.0);
}

// Every counter of the cache statistics with a name for messages.
struct NamedCounter {
  const char* name;
  // A reference, so writing through a NamedCounter changes the statistics themselves, even when
  // the NamedCounter is const. It must not outlive them.
  cCounter& counter;
};
// In each array, index 0 counts real accesses and index 1 DAC accesses. The result refers into the
// argument, so use it only while that object lives.
std::vector<NamedCounter> CountersOf(cCacheStatistics& statistics) {
  return {{"inner real reads", statistics.mNodeReads[0]},      {"inner DAC reads", statistics.mNodeReads[1]},
          {"inner real writes", statistics.mNodeWrites[0]},    {"inner DAC writes", statistics.mNodeWrites[1]},
          {"leaf real reads", statistics.mLeafNodeReads[0]},   {"leaf DAC reads", statistics.mLeafNodeReads[1]},
          {"leaf real writes", statistics.mLeafNodeWrites[0]}, {"leaf DAC writes", statistics.mLeafNodeWrites[1]}};
}

// Compared as a whole string, so the tabs, the spaces before line ends and the blank line after
// the timers are part of the expected format.
const char kZeroReport[] =
    "****************************** Cache statistics: ******************************\n"
    "Complete Cache Time: 0 (0(0+0) + 0)s \n"
    "Real timers:  Write: 0 (0(0+0) + 0)s  \t Read: 0 (0(0+0) + 0)s \n\n"
    "DAC All:    all: 0 \t (nodes: 0 \t + \t leaf nodes: 0)\n"
    "           real: 0 \t (nodes: 0 \t + \t leaf nodes: 0)\n"
    "DAC Read:   all: 0 \t (nodes: 0 \t + \t leaf nodes: 0)\n"
    "           real: 0 \t (nodes: 0 \t + \t leaf nodes: 0)\n"
    "DAC Write:  all: 0 \t (nodes: 0 \t + \t leaf nodes: 0)\n"
    "           real: 0 \t (nodes: 0 \t + \t leaf nodes: 0)\n"
    "*******************************************************************************\n";

// Counts that are distinct bits, so each sum shows which counters went into it.
void SetDistinctCounts(cCacheStatistics& statistics) {
  statistics.mNodeReads[0].mValue = 1;
  statistics.mNodeReads[1].mValue = 2;
  statistics.mNodeWrites[0].mValue = 4;
  statistics.mNodeWrites[1].mValue = 8;
  statistics.mLeafNodeReads[0].mValue = 16;
  statistics.mLeafNodeReads[1].mValue = 32;
  statistics.mLeafNodeWrites[0].mValue = 64;
  statistics.mLeafNodeWrites[1].mValue = 128;
  // Different real times reveal a report that mixes up the timers. User and kernel times are not
  // set here, so the zeros expected for them depend on a Reset or BeginPeriod beforehand.
  statistics.mCacheTimer.mRealTime = 1.0;
  statistics.mRealWriteTimer.mRealTime = 2.0;
  statistics.mRealReadTimer.mRealTime = 3.0;
}

// The "all" figures come from index 1 alone and the "real" figures from index 0; they are not
// added together. For DAC All, nodes are 2 + 8 = 10 and leaf nodes 32 + 128 = 160, making 170; the
// real line has 1 + 4 = 5 and 16 + 64 = 80, making 85.
const char kDistinctReport[] =
    "****************************** Cache statistics: ******************************\n"
    "Complete Cache Time: 1 (0(0+0) + 1)s \n"
    "Real timers:  Write: 2 (0(0+0) + 2)s  \t Read: 3 (0(0+0) + 3)s \n\n"
    "DAC All:    all: 170 \t (nodes: 10 \t + \t leaf nodes: 160)\n"
    "           real: 85 \t (nodes: 5 \t + \t leaf nodes: 80)\n"
    "DAC Read:   all: 34 \t (nodes: 2 \t + \t leaf nodes: 32)\n"
    "           real: 17 \t (nodes: 1 \t + \t leaf nodes: 16)\n"
    "DAC Write:  all: 136 \t (nodes: 8 \t + \t leaf nodes: 128)\n"
    "           real: 68 \t (nodes: 4 \t + \t leaf nodes: 64)\n"
    "*******************************************************************************\n";

// A null path makes Print write to standard output, where the text can be captured and compared.
std::string ReportOnStdout(const cCacheStatistics& statistics) {
  return CaptureStdout([&] { EXPECT_TRUE(statistics.Print(nullptr)); });
}

// The counts are filled before Reset, so the zeros in the report must come from Reset and not from
// a fresh object.
TEST(CacheStatisticsReport, AfterResetEveryCountAndTimeIsZero) {
  cCacheStatistics statistics;
  SetDistinctCounts(statistics);
  statistics.Reset();
  EXPECT_EQ(ReportOnStdout(statistics), kZeroReport);
}

TEST(CacheStatisticsReport, SumsEachKindAndAccessOfTheCurrentPeriod) {
  cCacheStatistics statistics;
  statistics.Reset();
  SetDistinctCounts(statistics);
  EXPECT_EQ(ReportOnStdout(statistics), kDistinctReport);
}

// 4294967295 + 2 is 4294967297, which leaves 1 modulo 2^32. The two parts are still printed in
// full; only their total wraps.
TEST(CacheStatisticsReport, SumsWrapAroundIn32Bits) {
  cCacheStatistics statistics;
  statistics.Reset();
  statistics.mNodeReads[1].mValue = 0xFFFFFFFFu;
  statistics.mLeafNodeReads[1].mValue = 2;
  const std::string report = ReportOnStdout(statistics);
  EXPECT_NE(report.find("DAC Read:   all: 1 \t (nodes: 4294967295 \t + \t leaf nodes: 2)\n"), std::string::npos)
      << report;
}

using CacheStatisticsFileTest = TempDirTest;

// The second Print must append: a truncating open would leave one report. With a path given,
// nothing may reach standard output.
TEST_F(CacheStatisticsFileTest, PrintingTwiceAppendsTwoReports) {
  cCacheStatistics statistics;
  statistics.Reset();
  SetDistinctCounts(statistics);
  const std::string output = CaptureStdout([&] {
    EXPECT_TRUE(statistics.Print("cache.txt"));
    EXPECT_TRUE(statistics.Print("cache.txt"));
  });
  EXPECT_EQ(output, "");
  EXPECT_EQ(ReadText("cache.txt"), std::string(kDistinctReport) + kDistinctReport);
}

TEST_F(CacheStatisticsFileTest, UnopenableFilePrintsTheErrorLineAndLeavesTheStatistics) {
  cCacheStatistics statistics;
  statistics.Reset();
  SetDistinctCounts(statistics);
  const std::string missing = PathOf("missing/cache.txt");
  // Two ways for the open to fail: the path is itself a directory, or its parent directory does
  // not exist.
  const std::string paths[] = {Directory(), missing};
  for (const std::string& path : paths) {
    // Starts as true, so the false expected below can only come from Print.
    bool printed = true;
    const std::string output = CaptureStdout([&] { printed = statistics.Print(path.c_str()); });
    EXPECT_FALSE(printed) << path;
    EXPECT_EQ(output, "Error opening file " + path + " for writing!\n");
  }
  // stat must still fail, which shows that Print did not create the absent directory on its way to
  // the error.
  struct stat info;
  EXPECT_NE(stat(PathOf("missing").c_str(), &info), 0);
  EXPECT_EQ(ReportOnStdout(statistics), kDistinctReport);
}

// Opening /dev/full succeeds but writing to it fails for lack of space. With buffered output that
// error may surface only at a flush or close, so Print's result has to cover those steps too.
// Systems without the device skip the test.
TEST(CacheStatisticsReport, FailedWriteIsNotReportedAsWritten) {
  struct stat info;
  if (stat("/dev/full", &info) != 0) GTEST_SKIP() << "no /dev/full";
  cCacheStatistics statistics;
  statistics.Reset();
  EXPECT_FALSE(statistics.Print("/dev/full"));
}

TEST(CacheStatisticsPeriods, BeginPeriodZeroesValuesAndTimesButKeepsTheSums) {
  cCacheStatistics statistics;
  for (const NamedCounter& c : CountersOf(statistics)) SetCounter(c.counter, 3, 7.0, 2);
  SetTimes(statistics.mCacheTimer, 10, 1.0);
  SetTimes(statistics.mRealReadTimer, 10, 1.0);
  SetTimes(statistics.mRealWriteTimer, 10, 1.0);
  // A sum count set by hand, to show that BeginPeriod zeroes the timer's times without touching
  // its accumulated state.
  statistics.mCacheTimer.mSumCount = 4;

  statistics.BeginPeriod();
  for (const NamedCounter& c : CountersOf(statistics)) ExpectCounter(c.counter, 0, 7.0, 2, c.name);
  EXPECT_TRUE(TimesAreZero(statistics.mCacheTimer));
  EXPECT_TRUE(TimesAreZero(statistics.mRealReadTimer));
  EXPECT_TRUE(TimesAreZero(statistics.mRealWriteTimer));
  EXPECT_EQ(statistics.mCacheTimer.mSumCount, 4);
}

TEST(CacheStatisticsPeriods, ResetClearsCountersTimesAndTheCacheTimerSums) {
  cCacheStatistics statistics;
  for (const NamedCounter& c : CountersOf(statistics)) SetCounter(c.counter, 3, 7.0, 2);
  SetTimes(statistics.mCacheTimer, 10, 1.0);
  SetTimes(statistics.mRealWriteTimer, 10, 1.0);
  // Fills the cache timer's sums and sum count first, so the zeros checked below are the work of
  // Reset. This is the difference from BeginPeriod, which keeps sums and runs.
  statistics.mCacheTimer.Accumulate();

  statistics.Reset();
  for (const NamedCounter& c : CountersOf(statistics)) ExpectCounter(c.counter, 0, 0.0, 0, c.name);
  EXPECT_TRUE(TimesAreZero(statistics.mCacheTimer));
  EXPECT_TRUE(TimesAreZero(statistics.mRealWriteTimer));
  EXPECT_EQ(statistics.mCacheTimer.mSumCount, 0);
  EXPECT_EQ(statistics.mCacheTimer.mRealSum, 0.0);
  EXPECT_EQ(statistics.mCacheTimer.mCpuSum, 0.0);
}

// The first period gives each counter 5 and the second a distinct bit, so leaf DAC writes, for
// instance, sum to 5 + 128 = 133 over 2 runs. The report still prints 128, because it reads values
// and not sums.
TEST(CacheStatisticsPeriods, TwoAccumulatedPeriodsSumWhileTheReportShowsTheLast) {
  cCacheStatistics statistics;
  statistics.Reset();
  statistics.BeginPeriod();
  for (const NamedCounter& c : CountersOf(statistics)) c.counter.mValue = 5;
  statistics.AccumulateCounters();
  statistics.BeginPeriod();
  SetDistinctCounts(statistics);
  statistics.AccumulateCounters();

  const std::vector<NamedCounter> counters = CountersOf(statistics);
  for (const NamedCounter& c : counters) {
    EXPECT_EQ(c.counter.mRuns, 2u) << c.name;
    EXPECT_DOUBLE_EQ(c.counter.mSum, 5.0 + c.counter.mValue) << c.name;
  }
  EXPECT_EQ(ReportOnStdout(statistics), kDistinctReport);
}

TEST(CacheStatisticsPeriods, AccumulateTimersSumsOnlyTheCacheTimer) {
  cCacheStatistics statistics;
  statistics.Reset();
  // Clears the sums of the read and write timers explicitly, so the zero counts expected below do
  // not depend on whether Reset clears them.
  statistics.mRealWriteTimer.ClearSums();
  statistics.mRealReadTimer.ClearSums();
  SetTimes(statistics.mCacheTimer, 10000000, 3.0);
  SetTimes(statistics.mRealWriteTimer, 10000000, 3.0);
  SetTimes(statistics.mRealReadTimer, 10000000, 3.0);

  statistics.AccumulateTimers();
  EXPECT_EQ(statistics.mCacheTimer.mSumCount, 1);
  // Ticks are 100 ns units: 10000000 ticks are one second of user time, and the same again of
  // kernel time makes 2.0.
  EXPECT_DOUBLE_EQ(statistics.mCacheTimer.mCpuSum, 2.0);
  EXPECT_EQ(statistics.mRealWriteTimer.mSumCount, 0);
  EXPECT_EQ(statistics.mRealReadTimer.mSumCount, 0);
}

// Query statistics with A averaged, B plain counters and T timers, every counter and timer carrying
// values, sums and times.
cQueryStatistics FilledQueryStatistics(uint32_t averaged, uint32_t plain, uint32_t timers) {
  cQueryStatistics statistics;
  statistics.Init(averaged, plain, timers);
  for (uint32_t i = 0; i < averaged + plain; i++) SetCounter(statistics.GetCounter(i), 3, 7.0, 2);
  for (uint32_t i = 0; i < timers; i++) {
    SetTimes(statistics.GetTimer(i), 10000000, 4.0);
    // One accumulation leaves each timer with a sum count of 1, a real sum of 4.0 and a CPU sum of
    // 2.0, the figures later tests start from.
    statistics.GetTimer(i).Accumulate();
  }
  return statistics;
}

// The averaged group comes first: with 4 and 5 counters, indexes 0 to 3 are averaged and 4 to 8
// plain.
TEST(QueryStatistics, InitSizesTheGroupsWithZeroCounters) {
  cQueryStatistics statistics;
  statistics.Init(4, 5, 3);
  EXPECT_EQ(statistics.GetCounterCount(), 9u);
  EXPECT_EQ(statistics.GetAveragedCounterCount(), 4u);
  EXPECT_EQ(statistics.GetPlainCounterCount(), 5u);
  EXPECT_EQ(statistics.GetTimerCount(), 3u);
  for (uint32_t i = 0; i < 9; i++) ExpectCounter(statistics.GetCounter(i), 0, 0.0, 0, std::to_string(i));
  for (uint32_t i = 0; i < 3; i++) EXPECT_TRUE(TimesAreZero(statistics.GetTimer(i))) << i;
}

// The old plain counters sat at 4 to 8 and the new one sits at 2, so no index is plain both times
// and nothing is carried over. Timers start afresh even where their index remains.
TEST(QueryStatistics, SecondInitReplacesTheArrays) {
  cQueryStatistics statistics = FilledQueryStatistics(4, 5, 3);
  statistics.Init(2, 1, 2);
  EXPECT_EQ(statistics.GetCounterCount(), 3u);
  EXPECT_EQ(statistics.GetTimerCount(), 2u);
  for (uint32_t i = 0; i < 3; i++) ExpectCounter(statistics.GetCounter(i), 0, 0.0, 0, std::to_string(i));
  for (uint32_t i = 0; i < 2; i++) {
    EXPECT_TRUE(TimesAreZero(statistics.GetTimer(i))) << i;
    EXPECT_EQ(statistics.GetTimer(i).mSumCount, 0) << i;
  }
}

// An open sizes the statistics again; a counter that was plain and stays plain keeps its value, sum and
// runs, since only its owner resets it.
struct ReinitCase {
  uint32_t averaged, plain;   // before
  uint32_t averaged2, plain2;  // after
  // A half-open range of counter indexes: firstKept is included, endKept is not, and equal numbers
  // mean none is kept.
  uint32_t firstKept, endKept;  // orders that keep their counters
};
// The kept range is the overlap of the old and new plain ranges. From 4+5 to 2+3, plain indexes 4
// to 8 become 2 to 4, so only counter 4 survives; from 4+5 to 9+0 no plain counter is left.
const ReinitCase kReinits[] = {{4, 5, 4, 5, 4, 9}, {4, 5, 2, 3, 4, 5}, {2, 3, 4, 5, 4, 5}, {4, 1, 4, 5, 4, 5},
                               {4, 5, 9, 0, 9, 9}};

TEST(QueryStatistics, SecondInitKeepsTheCountersThatStayPlain) {
  for (const auto& c : kReinits) {
    cQueryStatistics statistics = FilledQueryStatistics(c.averaged, c.plain, 3);
    statistics.Init(c.averaged2, c.plain2, 3);
    const std::string what = std::to_string(c.averaged) + "+" + std::to_string(c.plain) + " to " +
                             std::to_string(c.averaged2) + "+" + std::to_string(c.plain2) + ", counter ";
    for (uint32_t i = 0; i < c.averaged2 + c.plain2; i++) {
      // A counter is kept by its index in the whole array, not by its place within the plain
      // group.
      const bool kept = i >= c.firstKept && i < c.endKept;
      ExpectCounter(statistics.GetCounter(i), kept ? 3 : 0, kept ? 7.0 : 0.0, kept ? 2 : 0, what + std::to_string(i));
    }
  }
}

TEST(QueryStatistics, GettersClampToTheLastCounterAndTimer) {
  cQueryStatistics defaults;
  defaults.Init(4, 5, 3);
  // Counters 3, 4 and 8 must be different objects; otherwise the clamping checks would also pass
  // if the getter returned one counter for all indexes.
  EXPECT_NE(&defaults.GetCounter(4), &defaults.GetCounter(3));
  EXPECT_NE(&defaults.GetCounter(4), &defaults.GetCounter(8));
  EXPECT_EQ(&defaults.GetCounter(9), &defaults.GetCounter(8));
  EXPECT_EQ(&defaults.GetTimer(3), &defaults.GetTimer(2));
  EXPECT_NE(&defaults.GetTimer(2), &defaults.GetTimer(1));

  cQueryStatistics three;
  three.Init(2, 1, 2);
  EXPECT_EQ(&three.GetCounter(4), &three.GetCounter(2));
  EXPECT_NE(&three.GetCounter(2), &three.GetCounter(1));
  // The largest index also catches a bounds check that adds one to it, since that would wrap to 0.
  EXPECT_EQ(&three.GetTimer(0xFFFFFFFFu), &three.GetTimer(1));
}

TEST(QueryStatistics, WithoutCountersOrTimersTheGettersStillGiveOne) {
  cQueryStatistics unsized;
  // Getters must hand out a usable object even before Init. These two calls have no expectation;
  // they only have to run.
  unsized.GetCounter(4).Increment();
  unsized.GetTimer(1).Run();

  cQueryStatistics empty;
  empty.Init(0, 0, 0);
  // The count stays 0 although a counter can be fetched, so loops bounded by the count skip that
  // spare one.
  EXPECT_EQ(empty.GetCounterCount(), 0u);
  EXPECT_EQ(&empty.GetCounter(4), &empty.GetCounter(0));
  EXPECT_EQ(empty.GetCounter(4).GetValue(), 0u);
  EXPECT_EQ(&empty.GetTimer(2), &empty.GetTimer(0));
  empty.Reset();
  empty.BeginPeriod();
  empty.AccumulateCounters();
  empty.AccumulateTimers();
}

TEST(QueryStatistics, GroupSizesWhoseSumWrapsAroundStayInsideTheCounters) {
  cQueryStatistics statistics;
  // 0xFFFFFFFF + 2 wraps to 1, so one counter exists while the averaged size asked for is far
  // larger. The period calls below must stop at the real count, or they would run past the array.
  statistics.Init(0xFFFFFFFFu, 2, 1);
  EXPECT_EQ(statistics.GetCounterCount(), 1u);
  statistics.GetCounter(0).Increment();
  statistics.AccumulateCounters();
  ExpectCounter(statistics.GetCounter(0), 1, 1.0, 1, "only counter");
  statistics.BeginPeriod();
  statistics.Reset();
  ExpectCounter(statistics.GetCounter(0), 0, 0.0, 0, "only counter");
}

// Plain counters 4 to 8 keep value, sum and runs, because only their owner resets them. Timers
// lose their sums here as well as their times.
TEST(QueryStatistics, ResetClearsTheAveragedGroupAndTheTimersButNotThePlainGroup) {
  cQueryStatistics statistics = FilledQueryStatistics(4, 5, 3);
  statistics.Reset();
  for (uint32_t i = 0; i < 4; i++) ExpectCounter(statistics.GetCounter(i), 0, 0.0, 0, std::to_string(i));
  for (uint32_t i = 4; i < 9; i++) ExpectCounter(statistics.GetCounter(i), 3, 7.0, 2, std::to_string(i));
  for (uint32_t i = 0; i < 3; i++) {
    const cTimer& timer = statistics.GetTimer(i);
    EXPECT_TRUE(TimesAreZero(timer)) << i;
    EXPECT_EQ(timer.mSumCount, 0) << i;
    EXPECT_EQ(timer.mRealSum, 0.0) << i;
    EXPECT_EQ(timer.mCpuSum, 0.0) << i;
    EXPECT_EQ(timer.mUserSum, 0.0) << i;
    EXPECT_EQ(timer.mKernelSum, 0.0) << i;
  }
}

// Averaged counters lose only their value, keeping sum 7.0 and 2 runs. Timers keep the sum count
// of 1 that the filling gave them.
TEST(QueryStatistics, BeginPeriodZeroesTheAveragedValuesAndTimerTimesOnly) {
  cQueryStatistics statistics = FilledQueryStatistics(4, 5, 3);
  statistics.BeginPeriod();
  for (uint32_t i = 0; i < 4; i++) ExpectCounter(statistics.GetCounter(i), 0, 7.0, 2, std::to_string(i));
  for (uint32_t i = 4; i < 9; i++) ExpectCounter(statistics.GetCounter(i), 3, 7.0, 2, std::to_string(i));
  for (uint32_t i = 0; i < 3; i++) {
    EXPECT_TRUE(TimesAreZero(statistics.GetTimer(i))) << i;
    EXPECT_EQ(statistics.GetTimer(i).mSumCount, 1) << i;
  }
}

// Averaged counters go from 7.0 to 10.0 and from 2 to 3 runs, while the plain ones do not move.
// Each timer adds its unchanged times a second time: real 4 + 4 = 8, CPU 2 + 2 = 4.
TEST(QueryStatistics, AccumulateAddsTheAveragedGroupAndEveryTimer) {
  cQueryStatistics statistics = FilledQueryStatistics(4, 5, 3);
  statistics.AccumulateCounters();
  statistics.AccumulateTimers();
  for (uint32_t i = 0; i < 4; i++) ExpectCounter(statistics.GetCounter(i), 3, 10.0, 3, std::to_string(i));
  for (uint32_t i = 4; i < 9; i++) ExpectCounter(statistics.GetCounter(i), 3, 7.0, 2, std::to_string(i));
  for (uint32_t i = 0; i < 3; i++) {
    EXPECT_EQ(statistics.GetTimer(i).mSumCount, 2) << i;
    EXPECT_DOUBLE_EQ(statistics.GetTimer(i).mRealSum, 8.0) << i;
    EXPECT_DOUBLE_EQ(statistics.GetTimer(i).mCpuSum, 4.0) << i;
  }
}

// Counter 0 is averaged: it ends at the last value, 9, with sum 6 + 9 = 15 over 2 runs. Counter 4
// is plain, so its increments run on across BeginPeriod to 2 and never enter a sum.
TEST(QueryStatistics, TwoQueryPeriodsKeepTheLastValueAndSumBoth) {
  cQueryStatistics statistics;
  statistics.Init(4, 5, 3);
  statistics.Reset();
  const uint32_t results[] = {6, 9};
  for (uint32_t count : results) {
    statistics.BeginPeriod();
    statistics.GetCounter(0).mValue = count;
    statistics.GetCounter(4).Increment();
    statistics.AccumulateCounters();
  }
  ExpectCounter(statistics.GetCounter(0), 9, 15.0, 2, "results");
  ExpectCounter(statistics.GetCounter(4), 2, 0.0, 0, "plain");
}

}  // namespace
