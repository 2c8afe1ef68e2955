// Shared fixtures of the test suites.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Runs each test in a fresh directory of its own, so tests that write files in the current directory
// (such as "kelvara.log") can run in parallel.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A path inside the test's directory.
  std::string PathOf(const std::string& name) const { return mDirectory + "/" + name; }
  const std::string& Directory() const { return mDirectory; }

 private:
  std::string mDirectory;
  std::string mPreviousDirectory;
};

// Files the tests set up and read back without going through the class under test.
void PutFile(const std::string& name, const std::string& content);
// The file's bytes, or "<missing>".
std::string GetFile(const std::string& name);

// Everything written to standard output while `body` runs.
template <class Body>
std::string CaptureStdout(Body body) {
  ::testing::internal::CaptureStdout();
  body();
  return ::testing::internal::GetCapturedStdout();
}
