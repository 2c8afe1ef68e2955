/*
 * Checks that Fatal prints its message without adding a newline and ends the process with the
 * given code, even when that is 0.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/cFatal.h"

TEST(FatalDeathTest, PrintsTheMessageAsGivenAndExitsWithTheCode) {
  const auto fatal = [](const char* message, int code) {
    dup2(STDERR_FILENO, STDOUT_FILENO);  // the death test matches standard error
    Fatal(message, code);
  };
  EXPECT_EXIT(fatal("Critical Error: one", 1), testing::ExitedWithCode(1), "^Critical Error: one$");
  EXPECT_EXIT(fatal("Critical Error: two\n", 0), testing::ExitedWithCode(0), "^Critical Error: two\n$");
}
