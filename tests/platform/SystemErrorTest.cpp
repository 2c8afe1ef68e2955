// The thread's record of the last failed file call: kept by the call that failed, per thread, with the
// code a fault was armed with.
#include <gtest/gtest.h>

#include <thread>

#include "PlatformErrors.h"
#include "TestSupport.h"
#include "platform/cFaultInjector.h"
#include "platform/cPlatformFile.h"
#include "platform/cSystemError.h"

namespace {

// The injector's state is static, so a fault left armed by a test that stopped early would strike
// in the next one.
class SystemErrorTest : public TempDirTest {
 protected:
  void TearDown() override {
    cFaultInjector::Disarm();
    TempDirTest::TearDown();
  }
};

// The second thread finds 0 although this one has just recorded a failure, so the record is kept
// per thread and starts empty. The -1 beforehand shows that the thread really wrote its answer.
TEST_F(SystemErrorTest, AFailedCallRecordsItsCodeForItsThreadOnly) {
  cSystemError::Clear();
  cPlatformFile file;
  EXPECT_FALSE(file.Open(PathOf("missing").c_str(), false, cPlatformFile::OPEN_EXISTING));
  EXPECT_EQ(cSystemError::Last(), MISSING_FILE_ERROR);
  EXPECT_TRUE(cSystemError::IsMissing(cSystemError::Last()));
  int other = -1;
  std::thread([&] { other = cSystemError::Last(); }).join();
  EXPECT_EQ(other, 0);
  cSystemError::Clear();
  EXPECT_EQ(cSystemError::Last(), 0);
  EXPECT_FALSE(cSystemError::Text(MISSING_FILE_ERROR).empty());
}

// The fourth argument of Arm is the code to fail with; without it a failed sync gives
// WRITE_FAULT_ERROR. The short write puts down 2 of its 4 bytes, and the file and the thread's
// record must agree on the code.
TEST_F(SystemErrorTest, AnArmedFaultFailsWithTheCodeItWasArmedWith) {
  cPlatformFile file;
  ASSERT_TRUE(file.Open(PathOf("f").c_str(), true, cPlatformFile::CREATE_ALWAYS));
  uint32_t done = 0;
  cFaultInjector::Arm(cFaultInjector::SHORT_WRITE, 0, 1, FULL_DISK_ERROR);
  EXPECT_FALSE(file.Write("abcd", 4, &done));
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(file.GetError(), FULL_DISK_ERROR);
  EXPECT_EQ(cSystemError::Last(), FULL_DISK_ERROR);
  cFaultInjector::Arm(cFaultInjector::FAIL_SYNC, 0, 1);
  EXPECT_FALSE(file.Sync());
  EXPECT_EQ(cSystemError::Last(), WRITE_FAULT_ERROR);
}

// The writer belongs to this same thread, yet the refusal still counts as held elsewhere: what
// matters is another open, not another process.
TEST_F(SystemErrorTest, AFileHeldByAWriterIsHeldElsewhere) {
  cPlatformFile writer, reader;
  ASSERT_TRUE(writer.Open(PathOf("f").c_str(), true, cPlatformFile::CREATE_ALWAYS));
  EXPECT_FALSE(reader.Open(PathOf("f").c_str(), false, cPlatformFile::OPEN_EXISTING));
  EXPECT_TRUE(cSystemError::IsHeldElsewhere(cSystemError::Last())) << cSystemError::Last();
}

}  // namespace
