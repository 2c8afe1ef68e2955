// The tool's commands run in this process, with the platform's file calls failing as on a full disk:
// the message carries the system's reason, and a failed load or create leaves the files as they were.
#ifdef KELVARA_TOOL_PATH  // built with the tool only

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Commands.h"
#include "PlatformErrors.h"
#include "TestSupport.h"
#include "cArguments.h"
#include "platform/cFaultInjector.h"
#include "platform/cSystemError.h"

namespace {

struct cOutcome {
  int status;
  std::string out, err;
};

class ToolFaultTest : public TempDirTest {
 protected:
  void TearDown() override {
    cFaultInjector::Disarm();
    TempDirTest::TearDown();
  }
  // Runs `command` with the words of `line` as its arguments.
  static cOutcome Call(const cCommand& command, const std::vector<std::string>& words) {
    cArguments arguments;
    std::string error;
    EXPECT_TRUE(arguments.Parse(words, command.mOptions, error)) << error;
    cOutcome outcome{};
    ::testing::internal::CaptureStderr();
    outcome.out = CaptureStdout([&] { outcome.status = command.mRun(arguments); });
    outcome.err = ::testing::internal::GetCapturedStderr();
    return outcome;
  }
};

std::string Points(int count) {
  std::string csv;
  for (int i = 0; i < count; i++) csv += std::to_string(i * 7919 % 65536) + "," + std::to_string(i % 997) + ",7\n";
  return csv;
}

TEST_F(ToolFaultTest, ALoadOnAFullDiskSaysSoAndStoresNothing) {
  ASSERT_EQ(Call(CREATE_COMMAND, {"t.tree", "--bits", "16,16"}).status, EXIT_OK);
  ASSERT_EQ(Call(LOAD_COMMAND, {"t.tree", "--cache", "4,1"}).status, EXIT_OK);  // standard input: nothing
  PutFile("few.csv", Points(500));
  PutFile("many.csv", Points(20000));
  ASSERT_EQ(Call(LOAD_COMMAND, {"t.tree", "few.csv"}).status, EXIT_OK);
  const std::string before = GetFile("t.tree");
  const std::string full = cSystemError::Text(FULL_DISK_ERROR);
  // A small cache writes nodes while the points go in, so an insert meets the full disk; a large one
  // writes only at the commit. The first write fails, or one after many; the rollback's writes, into
  // slots the file has, then succeed, as they do on a full disk.
  for (const char* cache : {"4,1", "1024,4"}) {
    for (const uint32_t skip : {0u, 50u}) {
      for (const char* partial : {"", "--partial"}) {
        const std::string name = std::string(cache) + " " + std::to_string(skip) + " " + partial;
        std::vector<std::string> words = {"t.tree", "many.csv", "--cache", cache};
        if (*partial != 0) words.push_back(partial);
        cFaultInjector::Arm(cFaultInjector::FAIL_WRITE, skip, 1, FULL_DISK_ERROR);
        const cOutcome load = Call(LOAD_COMMAND, words);
        cFaultInjector::Disarm();
        EXPECT_EQ(load.status, EXIT_IO) << name;
        EXPECT_NE(load.err.find("t.tree: "), std::string::npos) << name << ": " << load.err;
        EXPECT_NE(load.err.find(full), std::string::npos) << name << ": " << load.err;
        EXPECT_NE(load.err.find("nothing was stored: t.tree is as it was before the load"), std::string::npos)
            << name << ": " << load.err;
        EXPECT_EQ(load.out, "") << name;
        EXPECT_TRUE(GetFile("t.tree") == before) << name;  // byte for byte
        EXPECT_FALSE(std::filesystem::exists("t.tree.journal")) << name;
      }
    }
  }
}

TEST_F(ToolFaultTest, ACreateOnAFullDiskSaysSoAndLeavesNoFile) {
  cFaultInjector::Arm(cFaultInjector::FAIL_WRITE, 0, 0, FULL_DISK_ERROR);
  const cOutcome create = Call(CREATE_COMMAND, {"t.tree", "--bits", "16,16"});
  cFaultInjector::Disarm();
  EXPECT_EQ(create.status, EXIT_IO);
  EXPECT_NE(create.err.find("t.tree: cannot create (" + cSystemError::Text(FULL_DISK_ERROR) + ")"), std::string::npos)
      << create.err;
  EXPECT_FALSE(std::filesystem::exists("t.tree"));
}

}  // namespace

#endif  // KELVARA_TOOL_PATH
