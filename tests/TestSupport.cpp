#include "TestSupport.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

void TempDirTest::SetUp() {
  char previous[PATH_MAX];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  mPreviousDirectory = previous;
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvara-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  mDirectory = pattern;
  ASSERT_EQ(chdir(mDirectory.c_str()), 0);
}

void TempDirTest::TearDown() {
  if (!mPreviousDirectory.empty()) (void)!chdir(mPreviousDirectory.c_str());
  std::error_code ignored;
  if (!mDirectory.empty()) std::filesystem::remove_all(mDirectory, ignored);
}
