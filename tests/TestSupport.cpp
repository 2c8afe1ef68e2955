#include "TestSupport.h"

#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {
// A new directory under the system's temporary one, made by this call alone.
std::string MakeUniqueDirectory() {
  std::random_device seed;
  std::mt19937 random(seed());
  for (;;) {
    const fs::path candidate = fs::temp_directory_path() / ("kelvara-test-" + std::to_string(random()));
    if (fs::create_directory(candidate)) return candidate.string();
  }
}
}  // namespace

void TempDirTest::SetUp() {
  mPreviousDirectory = fs::current_path().string();
  mDirectory = MakeUniqueDirectory();
  fs::current_path(mDirectory);
}

void TempDirTest::TearDown() {
  std::error_code ignored;
  if (!mPreviousDirectory.empty()) fs::current_path(mPreviousDirectory, ignored);
  if (!mDirectory.empty()) fs::remove_all(mDirectory, ignored);
}
