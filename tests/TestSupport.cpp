/*
 * Gives each test a new current directory and removes it afterwards, and reads and writes whole
 * files through C streams in binary mode, so that line ends are not converted on any platform.
 */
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
    // False means the directory already exists, so another name is drawn; other failures throw and
    // end the loop.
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
  // The directory is left before its removal, since Windows does not delete a current directory.
  if (!mPreviousDirectory.empty()) fs::current_path(mPreviousDirectory, ignored);
  if (!mDirectory.empty()) fs::remove_all(mDirectory, ignored);
}

void PutFile(const std::string& name, const std::string& content) {
  FILE* file = std::fopen(name.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
  ASSERT_EQ(std::fclose(file), 0);
}

std::string GetFile(const std::string& name) {
  std::string content;
  FILE* file = std::fopen(name.c_str(), "rb");
  if (!file) return "<missing>";
  char chunk[256];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) content.append(chunk, n);
  std::fclose(file);
  return content;
}
