/*
 * Runs cPlatformFile against real files and checks what is returned, what error code is kept and
 * what the file holds afterwards. The tests pass the same bare names to PutFile, GetFile and
 * cPlatformFile, so they depend on the fixture resolving them all to one place. Tables drive the
 * disposition, sharing and fault tests, and each row sets the file up again before opening it. The
 * later tests arm cFaultInjector, whose state is static and outlives a test, so their fixture
 * disarms it during teardown. Faults are armed after the open and strike the next call of their
 * kind.
 */
#include <gtest/gtest.h>

#include <cstdio>
#if !defined(_WIN32)
#include <unistd.h>
#endif
#include <cstring>
#include <string>

#include "PlatformErrors.h"
#include "TestSupport.h"
#include "platform/cFaultInjector.h"
#include "platform/cPlatformFile.h"

namespace {

using PlatformFileTest = TempDirTest;

// One writable open of "file", from a known starting state to the content left behind.
struct DispositionCase {
  const char* label;
  int disposition;
  bool existsBefore;  // the file holds "abc" before the open
  // Expected both from Open's return value and from IsOpen afterwards.
  bool opens;
  // Also compared when the open succeeds; those rows hold 0.
  int error;                 // when it does not open
  const char* contentAfter;  // what the file holds once closed
};
// The four named dispositions each appear with the file present and with it missing. The unknown
// value 5 starts from an existing file, so the surviving "abc" shows that the refusal came before
// any truncation. "<missing>" is what GetFile gives for a file that is not there.
const DispositionCase kDispositionCases[] = {
    {"create a missing file", cPlatformFile::CREATE_ALWAYS, false, true, 0, ""},
    {"create truncates", cPlatformFile::CREATE_ALWAYS, true, true, 0, ""},
    {"create-new makes a missing file", cPlatformFile::CREATE_NEW, false, true, 0, ""},
    {"create-new refuses an existing file", cPlatformFile::CREATE_NEW, true, false, EXISTING_FILE_ERROR, "abc"},
    {"open-always creates", cPlatformFile::OPEN_ALWAYS, false, true, 0, ""},
    {"open-always keeps", cPlatformFile::OPEN_ALWAYS, true, true, 0, "abc"},
    {"open-existing keeps", cPlatformFile::OPEN_EXISTING, true, true, 0, "abc"},
    {"open-existing of a missing file", cPlatformFile::OPEN_EXISTING, false, false, MISSING_FILE_ERROR, "<missing>"},
    {"unknown disposition", 5, true, false, INVALID_ARGUMENT_ERROR, "abc"},
};

TEST_F(PlatformFileTest, DispositionsCreateTruncateOrRequireTheFile) {
  for (const auto& c : kDispositionCases) {
    SCOPED_TRACE(c.label);
    // The rows share one name, so a file left by the row before would turn a missing-file row into
    // an existing-file row. The result is ignored because there may be nothing to remove.
    std::remove("file");
    if (c.existsBefore) PutFile("file", "abc");
    cPlatformFile file;
    ASSERT_EQ(file.Open("file", true, c.disposition), c.opens);
    EXPECT_EQ(file.IsOpen(), c.opens);
    EXPECT_EQ(file.GetError(), c.error);
    // Close has to succeed even for the rows whose open was refused.
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(GetFile("file"), c.contentAfter);
  }
}

// The literal 2 pins the number itself, which the shared constant would not. The last check shows
// that a failed read-only open creates nothing.
TEST_F(PlatformFileTest, ReadOnlyOpenOfAMissingFileFailsWithCodeTwo) {
  cPlatformFile file;
  EXPECT_FALSE(file.Open("missing", false, cPlatformFile::OPEN_EXISTING));
  EXPECT_EQ(file.GetError(), 2);
  EXPECT_FALSE(cPlatformFile::Exists("missing"));
}

// Two opens of one file, the second made while the first is still held. The first uses
// OPEN_EXISTING in each row, so only its access varies.
struct SharingCase {
  const char* label;
  bool firstWritable;
  bool secondWritable;
  int secondDisposition;
  bool secondOpens;
};
// Two readers are the one pair that may overlap. The create rows use CREATE_ALWAYS because
// truncating before the sharing check would empty a file somebody else holds.
const SharingCase kSharingCases[] = {
    {"two readers", false, false, cPlatformFile::OPEN_EXISTING, true},
    {"a second writer", true, true, cPlatformFile::OPEN_ALWAYS, false},
    {"a writer while a reader holds it", false, true, cPlatformFile::OPEN_EXISTING, false},
    {"a reader while a writer holds it", true, false, cPlatformFile::OPEN_EXISTING, false},
    {"a create while a writer holds it", true, true, cPlatformFile::CREATE_ALWAYS, false},
    {"a create while a reader holds it", false, true, cPlatformFile::CREATE_ALWAYS, false},
};

// Both objects live in the same process and thread, so the exclusion has to work between two opens
// of one process, not just between processes.
TEST_F(PlatformFileTest, ReadersShareAndWritersExcludeEveryoneElse) {
  for (const auto& c : kSharingCases) {
    SCOPED_TRACE(c.label);
    PutFile("file", "content");
    cPlatformFile first;
    ASSERT_TRUE(first.Open("file", c.firstWritable, cPlatformFile::OPEN_EXISTING));
    cPlatformFile second;
    EXPECT_EQ(second.Open("file", c.secondWritable, c.secondDisposition), c.secondOpens);
    if (!c.secondOpens) {
      EXPECT_FALSE(second.IsOpen());
      EXPECT_EQ(second.GetError(), HELD_FILE_ERROR);
    }
    second.Close();
    first.Close();
    EXPECT_EQ(GetFile("file"), "content");  // a refused create destroys nothing
  }
}

// The first object is still in scope when the second opens, so the release must come from Close
// and not from the destructor.
TEST_F(PlatformFileTest, ClosingReleasesTheFileForTheNextWriter) {
  cPlatformFile first;
  ASSERT_TRUE(first.Open("file", true, cPlatformFile::CREATE_ALWAYS));
  ASSERT_TRUE(first.Close());
  cPlatformFile second;
  EXPECT_TRUE(second.Open("file", true, cPlatformFile::OPEN_EXISTING));
}

// There is no Close between the two opens of the same object. The second object can open "file"
// for writing only if opening "other" gave it up.
TEST_F(PlatformFileTest, OpeningAgainReleasesTheFileHeldBefore) {
  PutFile("other", "");
  cPlatformFile file;
  ASSERT_TRUE(file.Open("file", true, cPlatformFile::CREATE_ALWAYS));
  ASSERT_TRUE(file.Open("other", true, cPlatformFile::OPEN_EXISTING));
  cPlatformFile second;
  EXPECT_TRUE(second.Open("file", true, cPlatformFile::OPEN_EXISTING));
}

// The end of the file shows in the count and not in the return value. From offset 4 of 6 bytes, a
// read of 8 succeeds with 2, and the next one succeeds with 0. A loop that waits for Read to fail
// would not end there.
TEST_F(PlatformFileTest, ReadAtTheEndIsAShortSuccess) {
  PutFile("file", "abcdef");
  cPlatformFile file;
  ASSERT_TRUE(file.Open("file", false, cPlatformFile::OPEN_EXISTING));
  ASSERT_TRUE(file.Seek(4, cPlatformFile::FILE_BEGIN, nullptr));
  char buffer[8] = {};
  // Starts at a value no read here can give, so a count left unwritten is noticed.
  uint32_t done = 99;
  EXPECT_TRUE(file.Read(buffer, sizeof buffer, &done));
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_TRUE(file.Read(buffer, sizeof buffer, &done));
  EXPECT_EQ(done, 0u);
}

// The seeks build on each other over 10 bytes: 3 from the start, 3 + 2 = 5 from the current
// position, and 10 - 1 = 9 from the end, where the byte '9' is read.
TEST_F(PlatformFileTest, SeekOriginsMoveFromStartCurrentAndEnd) {
  PutFile("file", "0123456789");
  cPlatformFile file;
  ASSERT_TRUE(file.Open("file", true, cPlatformFile::OPEN_EXISTING));
  int64_t position = -1;
  ASSERT_TRUE(file.Seek(3, cPlatformFile::FILE_BEGIN, &position));
  EXPECT_EQ(position, 3);
  ASSERT_TRUE(file.Seek(2, cPlatformFile::FILE_CURRENT, &position));
  EXPECT_EQ(position, 5);
  ASSERT_TRUE(file.Seek(-1, cPlatformFile::FILE_END, &position));
  EXPECT_EQ(position, 9);
  char byte = 0;
  ASSERT_TRUE(file.Read(&byte, 1, nullptr));
  EXPECT_EQ(byte, '9');
  // An origin that does not exist and a target before the start are told apart by their error
  // codes.
  EXPECT_FALSE(file.Seek(0, 7, &position));
  EXPECT_EQ(file.GetError(), INVALID_ARGUMENT_ERROR);
  EXPECT_FALSE(file.Seek(-1, cPlatformFile::FILE_BEGIN, &position));
  EXPECT_EQ(file.GetError(), NEGATIVE_SEEK_ERROR);
}

// Reads and writes share one position: a read of 2 and a write of 2 leave it at 4, so the next
// read gives "45". Opening again without a Close goes back to 0, and the second read there finds
// the "ab" written at offset 2.
TEST_F(PlatformFileTest, ReadsAndWritesMoveThePositionAndAReopenStartsAtZero) {
  PutFile("file", "0123456789");
  cPlatformFile file;
  ASSERT_TRUE(file.Open("file", true, cPlatformFile::OPEN_EXISTING));
  char two[2] = {};
  ASSERT_TRUE(file.Read(two, 2, nullptr));
  EXPECT_EQ(std::string(two, 2), "01");
  ASSERT_TRUE(file.Write("ab", 2, nullptr));
  int64_t position = -1;
  // Moving by 0 from the current position is the way to ask where the file stands.
  ASSERT_TRUE(file.Seek(0, cPlatformFile::FILE_CURRENT, &position));
  EXPECT_EQ(position, 4);
  ASSERT_TRUE(file.Read(two, 2, nullptr));
  EXPECT_EQ(std::string(two, 2), "45") << "the read goes on behind the write";
  ASSERT_TRUE(file.Open("file", false, cPlatformFile::OPEN_EXISTING));
  ASSERT_TRUE(file.Read(two, 2, nullptr));
  EXPECT_EQ(std::string(two, 2), "01");
  ASSERT_TRUE(file.Read(two, 2, nullptr));
  EXPECT_EQ(std::string(two, 2), "ab");
}

// The file is cut from 6 bytes to 2 while it is open, and both the size asked through the handle
// and the content after closing must show it.
TEST_F(PlatformFileTest, WriteTruncateAndSyncChangeTheFile) {
  cPlatformFile file;
  ASSERT_TRUE(file.Open("file", true, cPlatformFile::CREATE_ALWAYS));
  uint32_t done = 0;
  ASSERT_TRUE(file.Write("abcdef", 6, &done));
  EXPECT_EQ(done, 6u);
  ASSERT_TRUE(file.Truncate(2));
  int64_t size = -1;
  ASSERT_TRUE(file.GetSize(&size));
  EXPECT_EQ(size, 2);
  EXPECT_TRUE(file.Sync());
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(GetFile("file"), "ab");
}

// The open itself succeeds; the missing write access shows at the first write, with its own code.
TEST_F(PlatformFileTest, WritingToAReadOnlyFileFails) {
  PutFile("file", "abc");
  cPlatformFile file;
  ASSERT_TRUE(file.Open("file", false, cPlatformFile::OPEN_EXISTING));
  EXPECT_FALSE(file.Write("x", 1, nullptr));
  EXPECT_EQ(file.GetError(), READ_ONLY_WRITE_ERROR);
}

TEST_F(PlatformFileTest, OffsetsPastFourGibibytesDoNotWrap) {
  // This is 5 GiB + 7, or 5368709127. Cut to 32 bits it would become 1 GiB + 7, so a narrowed
  // offset would give a wrong position and a wrong size.
  const int64_t far = (int64_t{5} << 30) + 7;
  {
    // The block ends this writer's life before the file is opened again. A reader is refused while
    // a writer holds the file, and with no Close here the destructor has to release it.
    cPlatformFile file;
    ASSERT_TRUE(file.Open("sparse", true, cPlatformFile::CREATE_ALWAYS));
    ASSERT_TRUE(file.Write("head", 4, nullptr));
    int64_t position = 0;
    ASSERT_TRUE(file.Seek(far, cPlatformFile::FILE_BEGIN, &position));
    EXPECT_EQ(position, far);
    ASSERT_TRUE(file.Write("tail", 4, nullptr));
    int64_t size = 0;
    ASSERT_TRUE(file.GetSize(&size));
    EXPECT_EQ(size, far + 4);
  }
  cPlatformFile file;
  ASSERT_TRUE(file.Open("sparse", false, cPlatformFile::OPEN_EXISTING));
  char buffer[4];
  ASSERT_TRUE(file.Seek(far, cPlatformFile::FILE_BEGIN, nullptr));
  ASSERT_TRUE(file.Read(buffer, 4, nullptr));
  EXPECT_EQ(std::string(buffer, 4), "tail");
  ASSERT_TRUE(file.Seek(0, cPlatformFile::FILE_BEGIN, nullptr));
  ASSERT_TRUE(file.Read(buffer, 4, nullptr));
  EXPECT_EQ(std::string(buffer, 4), "head");  // the far write did not land on the start
}

// SyncDirectoryOf takes the path of a file and works on the directory around it, so a bare name, a
// full path and a directory that does not exist are each tried. A second Remove fails with the
// missing-file code.
TEST_F(PlatformFileTest, ExistsRemoveAndSyncDirectory) {
  PutFile("file", "x");
  EXPECT_TRUE(cPlatformFile::Exists("file"));
  EXPECT_TRUE(cPlatformFile::SyncDirectoryOf("file"));
  EXPECT_TRUE(cPlatformFile::SyncDirectoryOf(PathOf("file").c_str()));
  EXPECT_FALSE(cPlatformFile::SyncDirectoryOf("no-such-directory/file"));
  // Starts at -1 so that the 0 expected below must have been written by the successful Remove.
  int error = -1;
  EXPECT_TRUE(cPlatformFile::Remove("file", &error));
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(cPlatformFile::Exists("file"));
  EXPECT_FALSE(cPlatformFile::Remove("file", &error));
  EXPECT_EQ(error, MISSING_FILE_ERROR);
}

// Reading the content through the returned path shows that it names the same file, without fixing
// how the absolute path is spelled on a platform.
TEST_F(PlatformFileTest, RealPathNamesAnExistingFileAbsolutely) {
  PutFile("to", "new");
  std::string path;
  ASSERT_TRUE(cPlatformFile::RealPath("to", &path));
  EXPECT_EQ(GetFile(path), "new");
  EXPECT_NE(path, "to");
  EXPECT_FALSE(cPlatformFile::RealPath("missing", &path));
}

#if !defined(_WIN32)
// The real path resolves links; a create through a link whose target is missing makes the target.
TEST_F(PlatformFileTest, LinksLeadToTheFileTheyName) {
  // The target does not exist yet, so the link dangles until the create below. Being relative, it
  // is resolved from the directory that holds the link.
  ASSERT_EQ(symlink("target", "link"), 0);
  cPlatformFile file;
  ASSERT_TRUE(file.Open("link", true, cPlatformFile::CREATE_ALWAYS));
  ASSERT_TRUE(file.Close());
  EXPECT_TRUE(cPlatformFile::Exists("target"));
  std::string viaLink;
  std::string direct;
  ASSERT_TRUE(cPlatformFile::RealPath("link", &viaLink));
  ASSERT_TRUE(cPlatformFile::RealPath("target", &direct));
  EXPECT_EQ(viaLink, direct);
}
#endif

// Leaves the injector disarmed whatever the test did.
class FaultTest : public TempDirTest {
 protected:
  // TearDown also runs after an ASSERT has left the test early. Disarming comes first so that the
  // base class cleans up with no fault armed.
  void TearDown() override {
    cFaultInjector::Disarm();
    TempDirTest::TearDown();
  }
};

// Arm takes the kind, the calls to skip and the calls to strike. With 2 and 3, calls 0 and 1 pass,
// 2 to 4 fail, and 5 and 6 pass again. Asking Strikes counts as a call, so it must be asked once
// for each one.
TEST_F(FaultTest, ArmedFaultStrikesAfterTheSkippedCallsForItsCount) {
  cFaultInjector::Arm(cFaultInjector::FAIL_READ, 2, 3);
  EXPECT_FALSE(cFaultInjector::Strikes(cFaultInjector::FAIL_WRITE));  // other kinds neither fail nor count
  const bool expected[] = {false, false, true, true, true, false, false};
  // The size in bytes serves as the element count because a bool takes one byte.
  for (size_t call = 0; call < sizeof expected; ++call) {
    EXPECT_EQ(cFaultInjector::Strikes(cFaultInjector::FAIL_READ), expected[call]) << "call " << call;
  }
}

// A count of 0 means no limit, not no strikes; Disarm is what ends it.
TEST_F(FaultTest, CountZeroStrikesUntilDisarmed) {
  cFaultInjector::Arm(cFaultInjector::FAIL_SYNC, 0, 0);
  for (int call = 0; call < 100; ++call) ASSERT_TRUE(cFaultInjector::Strikes(cFaultInjector::FAIL_SYNC));
  cFaultInjector::Disarm();
  EXPECT_FALSE(cFaultInjector::Strikes(cFaultInjector::FAIL_SYNC));
}

enum eCall { WRITE, READ, SYNC };
struct InjectedCase {
  cFaultInjector::eFault fault;
  eCall call;
  bool succeeds;
  // Not compared for SYNC, which reports no count.
  uint32_t done;          // of 8 bytes asked
  const char* fileAfter;  // the file held "01234567" before
};
// The short faults halve the 8 bytes to 4 but differ in outcome: a short read succeeds, as at the
// end of a file, while a short write fails and still leaves its 4 bytes, giving "abcd4567".
const InjectedCase kInjectedCases[] = {
    {cFaultInjector::FAIL_WRITE, WRITE, false, 0, "01234567"},
    {cFaultInjector::SHORT_WRITE, WRITE, false, 4, "abcd4567"},
    {cFaultInjector::FAIL_READ, READ, false, 0, "01234567"},
    {cFaultInjector::SHORT_READ, READ, true, 4, "01234567"},
    {cFaultInjector::FAIL_SYNC, SYNC, false, 0, "01234567"},
};

TEST_F(FaultTest, InjectedFaultsFailOrCutTheCall) {
  for (const auto& c : kInjectedCases) {
    SCOPED_TRACE(c.fault);
    PutFile("file", "01234567");
    cPlatformFile file;
    ASSERT_TRUE(file.Open("file", true, cPlatformFile::OPEN_EXISTING));
    char buffer[8] = {};
    uint32_t done = 99;
    // Armed after the open, with nothing skipped and one strike, so the call chosen below is the
    // one that is hit.
    cFaultInjector::Arm(c.fault, 0, 1);
    bool succeeded = false;
    if (c.call == WRITE) succeeded = file.Write("abcdefgh", 8, &done);
    if (c.call == READ) succeeded = file.Read(buffer, 8, &done);
    if (c.call == SYNC) succeeded = file.Sync();
    EXPECT_EQ(succeeded, c.succeeds);
    // Arm was given no code, so the defaults apply: reads have their own, while writes and syncs
    // share one. A short read counts as a success and leaves 0.
    EXPECT_EQ(file.GetError(), c.succeeds ? 0 : c.call == READ ? READ_FAULT_ERROR : WRITE_FAULT_ERROR);
    if (c.call != SYNC) {
      EXPECT_EQ(done, c.done);
    }
    if (c.call == READ) {
      EXPECT_EQ(std::string(buffer, done), std::string("01234567", c.done));
    }
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(GetFile("file"), c.fileAfter);
    // One strike only: the same call succeeds again.
    ASSERT_TRUE(file.Open("file", true, cPlatformFile::OPEN_EXISTING));
    EXPECT_TRUE(c.call == SYNC ? file.Sync() : file.Read(buffer, 8, &done));
  }
}

}  // namespace
