/*
 * Checks the exported timer and the release of blocks handed to the host. A timer is started,
 * stopped and then printed, and printing appends a line to kelvara.log in the current directory,
 * which is why the tests run in a temporary one. Print reports the last measurement without taking
 * a new one. The release tests show that the timer and tuple delete functions accept the same
 * kinds of block.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>

#include "MeasureTestSupport.h"
#include "TestSupport.h"
#include "kelvara.h"

namespace {

using TimerExport = TempDirTest;

// One report line: real seconds or "x", processor seconds (user+kernel), off-processor seconds or "x".
const std::regex kLine(R"((x|[0-9.e+-]+) \([0-9.e+-]+\([0-9.e+-]+\+[0-9.e+-]+\) \+ (x|[0-9.e+-]+)\)s batch\n)");

TEST_F(TimerExport, PrintAppendsOneLineToTheLogInTheCurrentDirectory) {
  kelvara_timer* timer = f_timer();
  ASSERT_NE(timer, nullptr);
  f_timer_Start(timer);
  BurnProcessor(5);
  f_timer_Stop(timer);
  // Starting from -1 proves that the 0 checked below came from the call.
  int32_t result = -1;
  const std::string output = CaptureStdout([&] { result = f_timer_Print(timer, "batch\n"); });
  EXPECT_EQ(output, "");
  EXPECT_EQ(result, 0);
  const std::string log = ReadText(PathOf("kelvara.log"));
  EXPECT_TRUE(std::regex_match(log, kLine)) << log;
  f_timer_Delete(timer);
}

TEST_F(TimerExport, TwoPrintsWithoutAStartAppendTheSameMeasurementTwice) {
  kelvara_timer* timer = f_timer();
  f_timer_Start(timer);
  BurnProcessor(5);
  f_timer_Stop(timer);
  f_timer_Print(timer, "batch\n");
  f_timer_Print(timer, "batch\n");
  const std::string log = ReadText(PathOf("kelvara.log"));
  // Equal lines make the log split exactly in the middle. A print that measured afresh would be
  // likely to give different times in the second half.
  const std::string::size_type half = log.size() / 2;
  EXPECT_EQ(log.substr(0, half), log.substr(half));
  EXPECT_TRUE(std::regex_match(log.substr(0, half), kLine)) << log;
  f_timer_Delete(timer);
}

TEST_F(TimerExport, NewTimerPrintsZeroTimes) {
  kelvara_timer* timer = f_timer();
  f_timer_Print(timer, "new\n");
  EXPECT_EQ(ReadText(PathOf("kelvara.log")), "0 (0(0+0) + 0)s new\n");
  f_timer_Delete(timer);
}

TEST_F(TimerExport, UnopenableLogPrintsTheErrorLine) {
  // A directory of the log's name makes opening it for writing fail. The message then goes to
  // standard output, and the result is its length, 44 characters, instead of 0.
  ASSERT_TRUE(std::filesystem::create_directory(PathOf("kelvara.log")));
  kelvara_timer* timer = f_timer();
  int32_t result = 0;
  const std::string output = CaptureStdout([&] { result = f_timer_Print(timer, "batch\n"); });
  const std::string expected = "Error opening file kelvara.log for writing!\n";
  EXPECT_EQ(output, expected);
  EXPECT_EQ(result, int32_t(expected.size()));
  f_timer_Delete(timer);
}

TEST_F(TimerExport, StartReturnsTheLowWordOfTheCalendarSeconds) {
  kelvara_timer* timer = f_timer();
  const uint32_t before = uint32_t(std::time(nullptr));
  const uint32_t started = uint32_t(f_timer_Start(timer));
  const uint32_t after = uint32_t(std::time(nullptr));
  // The coarse calendar clock may lag time() by a tick.
  EXPECT_GE(started, before - 1);
  EXPECT_LE(started, after);
  f_timer_Delete(timer);
}

TEST(BlockRelease, NullDoesNothing) {
  f_timer_Delete(nullptr);
  f_tuples_Delete(nullptr);
}

TEST(BlockRelease, TuplesDeleteFreesAMallocBlock) {
  int32_t* values = static_cast<int32_t*>(std::malloc(3 * sizeof(int32_t)));
  ASSERT_NE(values, nullptr);
  values[0] = values[1] = values[2] = 7;
  f_tuples_Delete(values);
}

// The host may release either kind of block through either function, so timers must keep coming
// from an allocation that free accepts.
TEST(BlockRelease, TuplesDeleteReleasesATimer) {
  f_tuples_Delete(f_timer());
}

#if defined(__ELF__)
TEST(BlockRelease, TuplesDeleteIsTheSameFunctionAsTimerDelete) {
  EXPECT_EQ(reinterpret_cast<void*>(&f_tuples_Delete), reinterpret_cast<void*>(&f_timer_Delete));
}
#endif

}  // namespace
