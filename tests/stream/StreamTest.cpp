/*
 * Tests the memory stream and the two file streams, read-only and read-write, which share one
 * stream interface. The memory stream is checked for how it keeps its valid length and cursor, and
 * for moving data from and to a file stream. The file streams are checked for where they differ,
 * in printing open errors and in treating the end of a file, and for what they share: an exclusive
 * hold on a file being written, and an error code that makes later calls fail until the next open.
 * Injected faults produce the errors that a healthy disk would not.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "PlatformErrors.h"
#include "TestSupport.h"
#include "platform/cFaultInjector.h"
#include "platform/cPlatformFile.h"
#include "stream/cCharStream.h"
#include "stream/cIOStream.h"
#include "stream/cInputStream.h"

namespace {

const uint32_t NOTHING = 0xFFFFFFFFu;  // the count done of a call that found no room at all

// A memory stream holding `length` valid bytes, positioned at `position`.
std::unique_ptr<cCharStream> CharStreamOf(uint32_t length, uint32_t position) {
  auto stream = std::make_unique<cCharStream>();
  const std::string bytes(length, 'x');
  stream->Write(bytes.data(), length);
  // Moving the cursor leaves the valid length alone and may go beyond it, which is how the cases
  // with length 4 and position 10 are set up.
  stream->SetPosition(position);
  return stream;
}

struct CharStreamCase {
  const char* label;
  uint32_t length, position;  // before the call
  bool write;                 // else a read
  uint32_t count;
  bool succeeds;
  uint32_t done;
  uint32_t lengthAfter, positionAfter;
};
// A successful write sets the valid length to where it ends, even when more data was there: 4
// bytes at position 0 of 100 leave a length of 4. A transfer that does not fit is cut and reported
// as failed: at 131040 only 131072 - 131040 = 32 of 100 bytes are written. A write at the full end
// reports 0 done, while a cursor behind the data, or a read at its end, reports NOTHING.
const CharStreamCase kCharStreamCases[] = {
    {"a write ends the valid data", 100, 0, true, 4, true, 4, 4, 4},
    {"a write behind the data", 4, 10, true, 4, false, NOTHING, 4, 10},
    {"a read behind the data", 4, 10, false, 4, false, NOTHING, 4, 10},
    {"a read at the end", 4, 4, false, 1, false, NOTHING, 4, 4},
    {"a read past the end is cut", 5, 0, false, 8, false, 5, 5, 5},
    {"a write past the capacity is cut", 131040, 131040, true, 100, false, 32, 131072, 131072},
    {"a write that fills the buffer", 0, 0, true, 131072, true, 131072, 131072, 131072},
    {"a write at the full end", 131072, 131072, true, 1, false, 0, 131072, 131072},
};

TEST(CharStream, WritesAndReadsAreCutToTheDataAndTheBuffer) {
  for (const auto& c : kCharStreamCases) {
    SCOPED_TRACE(c.label);
    auto stream = CharStreamOf(c.length, c.position);
    std::string bytes(c.count, 'y');
    // No case expects 99, so a call that leaves the count unset is caught.
    uint32_t done = 99;
    const bool succeeded =
        c.write ? stream->Write(bytes.data(), c.count, &done) : stream->Read(bytes.data(), c.count, &done);
    EXPECT_EQ(succeeded, c.succeeds);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(stream->GetLength(), c.lengthAfter);
    EXPECT_EQ(stream->GetCursor(), c.positionAfter);
  }
}

TEST(CharStream, FieldsWrittenReadBackInOrder) {
  cCharStream stream;
  const uint32_t word = 0xA1B2C3D4;
  const int32_t value = -5;
  ASSERT_TRUE(stream.Write(&word, sizeof word));
  ASSERT_TRUE(stream.Write(&value, sizeof value));
  // Rewinding with SetPosition keeps both fields valid; a write at position 0 would have ended the
  // data after itself.
  stream.SetPosition(0);
  uint32_t wordBack = 0;
  int32_t valueBack = 0;
  ASSERT_TRUE(stream.Read(&wordBack, sizeof wordBack));
  ASSERT_TRUE(stream.Read(&valueBack, sizeof valueBack));
  EXPECT_EQ(wordBack, word);
  EXPECT_EQ(valueBack, value);
}

TEST(CharStream, CopyTakesTheWholeState) {
  auto stream = CharStreamOf(0, 0);
  ASSERT_TRUE(stream->Write("abcdef", 6));
  stream->SetPosition(2);
  // The cursor is at 2 when the copy is made, yet the copy must also hold the bytes before it.
  const auto copy = std::make_unique<cCharStream>(*stream);
  EXPECT_EQ(copy->GetLength(), 6u);
  EXPECT_EQ(copy->GetCursor(), 2u);
  EXPECT_EQ(std::memcmp(copy->GetBuffer(), "abcdef", 6), 0);
}

// The file calls succeed without touching the memory state: Seek(5) leaves the cursor at 3, and
// the file position and size are 0 although 10 bytes are held. GetCursor and GetLength are the
// calls that tell the memory stream's state.
TEST(CharStream, HasNoFileToSeekOrMeasure) {
  auto stream = CharStreamOf(10, 3);
  EXPECT_TRUE(stream->Open("ignored", 0));
  EXPECT_TRUE(stream->Seek(5));
  EXPECT_EQ(stream->GetPosition(), 0);
  EXPECT_EQ(stream->GetSize(), 0);
  EXPECT_EQ(stream->GetCursor(), 3u);
  EXPECT_TRUE(stream->Close());
}

using FileStreamTest = TempDirTest;

// An open file stream over `name`: read-only or read-write.
std::unique_ptr<cStream> FileStreamOver(const char* name, bool readOnly) {
  std::unique_ptr<cStream> stream;
  if (readOnly) {
    stream = std::make_unique<cInputStream>();
  } else {
    stream = std::make_unique<cIOStream>();
  }
  // A failed open is recorded as a test failure, but the stream is still returned and the caller
  // goes on.
  EXPECT_TRUE(stream->Open(name, cPlatformFile::OPEN_EXISTING));
  return stream;
}

TEST_F(FileStreamTest, ReadFromAnEmptyFileKeepsTheAskedLengthAndTheBuffer) {
  PutFile("empty", "");
  for (const bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only" : "read-write");
    const auto source = FileStreamOver("empty", readOnly);
    // The 16 'x' bytes are there beforehand so that any overwriting would show. ReadFrom sets the
    // length to the 2048 bytes asked for though none arrive, so the length does not tell how much
    // was read.
    auto stream = CharStreamOf(16, 0);
    EXPECT_EQ(stream->ReadFrom(source.get(), 2048), !readOnly);  // the end of the file fails only read-only
    EXPECT_EQ(stream->GetLength(), 2048u);
    EXPECT_EQ(stream->GetCursor(), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stream->GetBuffer()), 16), std::string(16, 'x'));
  }
}

TEST_F(FileStreamTest, ReadFromFillsTheBufferFromTheFilePosition) {
  PutFile("file", "0123456789");
  cInputStream input;
  ASSERT_TRUE(input.Open("file", 0));
  ASSERT_TRUE(input.Seek(2));
  cCharStream stream;
  // The file is read from offset 2, while the memory stream is filled from its start, so the Read
  // below returns "2345" without a SetPosition.
  EXPECT_TRUE(stream.ReadFrom(&input, 4));
  char bytes[4];
  ASSERT_TRUE(stream.Read(bytes, 4));
  EXPECT_EQ(std::string(bytes, 4), "2345");
}

TEST_F(FileStreamTest, WriteToWritesTheValidDataOrTheFirstBytesAsked) {
  cIOStream io;
  ASSERT_TRUE(io.Open("file", cPlatformFile::CREATE_ALWAYS));
  cCharStream stream;
  ASSERT_TRUE(stream.Write("abcdefgh", 8));
  stream.SetPosition(0);
  ASSERT_TRUE(stream.Write("AB", 2));  // the valid data now ends after "AB"
  // A count of 0xFFFFFFFF stands for the valid data, here the 2 bytes "AB".
  EXPECT_TRUE(stream.WriteTo(&io, 0xFFFFFFFFu));
  // An explicit count ignores the valid length. The earlier write of "AB" shortened the data but
  // left the old bytes in the buffer, so 5 bytes are "ABcde" and the file ends up as "AB" +
  // "ABcde".
  EXPECT_TRUE(stream.WriteTo(&io, 5));  // beyond the valid data
  ASSERT_TRUE(io.Close());
  EXPECT_EQ(GetFile("file"), "ABABcde");
}

TEST_F(FileStreamTest, ReadOnlyOpenOfAMissingFilePrintsTheCode) {
  cInputStream input;
  bool opened = true;
  const std::string printed = CaptureStdout([&] { opened = input.Open("missing", 0); });
  EXPECT_FALSE(opened);
  // Code 2 is a missing file both as ENOENT on POSIX and as ERROR_FILE_NOT_FOUND on Windows, so
  // the expected text is the same on either.
  EXPECT_EQ(printed, "error 2\n");
  EXPECT_EQ(input.GetError(), 2);
}

TEST_F(FileStreamTest, ReadWriteOpenFailsSilently) {
  cIOStream io;
  bool opened = true;
  // Unlike the read-only stream, this one leaves reporting to its caller: the code is kept, but
  // nothing goes to standard output.
  const std::string printed =
      CaptureStdout([&] { opened = io.Open("missing", cPlatformFile::OPEN_EXISTING); });
  EXPECT_FALSE(opened);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(io.GetError(), 2);
  EXPECT_FALSE(cPlatformFile::Exists("missing"));
}

TEST_F(FileStreamTest, ReadOnlyOpenOfAFileHeldForWritingIsRefused) {
  cIOStream writer;
  // The writer stays open to the end of the test; its hold on the file is what refuses both the
  // reader and the second writer.
  ASSERT_TRUE(writer.Open("file", cPlatformFile::CREATE_ALWAYS));
  cInputStream reader;
  bool opened = true;
  const std::string printed = CaptureStdout([&] { opened = reader.Open("file", 0); });
  EXPECT_FALSE(opened);
  EXPECT_EQ(printed, "error " + std::to_string(HELD_FILE_ERROR) + "\n");
  cIOStream second;
  EXPECT_FALSE(second.Open("file", cPlatformFile::OPEN_ALWAYS));
  EXPECT_EQ(second.GetError(), HELD_FILE_ERROR);
}

TEST_F(FileStreamTest, EndOfFileFailsOnlyTheReadOnlyStream) {
  PutFile("file", "ab");
  cInputStream input;
  ASSERT_TRUE(input.Open("file", 0));
  char bytes[4];
  uint32_t done = 99;
  EXPECT_TRUE(input.Read(bytes, 4, &done));  // a short read that delivered something
  EXPECT_EQ(done, 2u);
  // The first read took both bytes, so this one delivers none and fails with -1. That mark goes
  // away with the next non-empty read, whereas the code of a real fault stays.
  EXPECT_FALSE(input.Read(bytes, 4, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(input.GetError(), -1);
  input.Seek(0);
  EXPECT_TRUE(input.Read(bytes, 1));  // a non-empty read clears the end-of-file mark
  EXPECT_EQ(input.GetError(), 0);
  input.Close();

  cIOStream io;
  ASSERT_TRUE(io.Open("file", cPlatformFile::OPEN_EXISTING));
  ASSERT_TRUE(io.Seek(0, cPlatformFile::FILE_END));
  // On the read-write stream the end of the file is a success with 0 bytes, so a caller has to
  // look at the count to notice it.
  EXPECT_TRUE(io.Read(bytes, 4, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(io.GetError(), 0);
}

TEST_F(FileStreamTest, ReadOnlyStreamDoesNotWrite) {
  PutFile("file", "ab");
  cInputStream input;
  ASSERT_TRUE(input.Open("file", 0));
  // The refusal sets no error code, so the return value is the only sign of it.
  EXPECT_FALSE(input.Write("xy", 2));
  EXPECT_EQ(input.GetError(), 0);
  input.Close();
  EXPECT_EQ(GetFile("file"), "ab");
}

TEST_F(FileStreamTest, OpeningAgainReleasesTheFirstFile) {
  cIOStream io;
  ASSERT_TRUE(io.Open("first", cPlatformFile::CREATE_ALWAYS));
  ASSERT_TRUE(io.Open("second", cPlatformFile::CREATE_ALWAYS));
  cIOStream other;
  // A file held by a writer cannot be opened a second time, so this succeeds only if the second
  // Open released "first".
  EXPECT_TRUE(other.Open("first", cPlatformFile::OPEN_EXISTING));
}

TEST_F(FileStreamTest, PositionsPastFourGibibytesDoNotWrap) {
  // This is 4294967312. Cut to 32 bits it would be 16, and "tail" would land just behind "head"
  // instead of beyond 4 GiB.
  const int64_t far = (int64_t{4} << 30) + 16;
  cIOStream io;
  ASSERT_TRUE(io.Open("sparse", cPlatformFile::CREATE_ALWAYS));
  ASSERT_TRUE(io.Write("head", 4));
  ASSERT_TRUE(io.Seek(far));
  EXPECT_EQ(io.GetPosition(), far);
  ASSERT_TRUE(io.Write("tail", 4));
  EXPECT_EQ(io.GetSize(), far + 4);
  ASSERT_TRUE(io.Seek(-4, cPlatformFile::FILE_END));
  char bytes[4];
  ASSERT_TRUE(io.Read(bytes, 4));
  EXPECT_EQ(std::string(bytes, 4), "tail");
  ASSERT_TRUE(io.Seek(0));
  ASSERT_TRUE(io.Read(bytes, 4));
  EXPECT_EQ(std::string(bytes, 4), "head");
}

class StickyErrorTest : public TempDirTest {
 protected:
  void TearDown() override {
    // Disarmed before the base class cleans up, so that a fault still armed cannot hit the cleanup
    // or a later test.
    cFaultInjector::Disarm();
    TempDirTest::TearDown();
  }
};

TEST_F(StickyErrorTest, OneFailureFailsEveryLaterCallUntilTheNextOpen) {
  cIOStream io;
  ASSERT_TRUE(io.Open("file", cPlatformFile::CREATE_ALWAYS));
  // Skips no write and fails one, so only the first Write below fails in the platform.
  cFaultInjector::Arm(cFaultInjector::FAIL_WRITE, 0, 1);
  EXPECT_FALSE(io.Write("abcd", 4));
  EXPECT_EQ(io.GetError(), WRITE_FAULT_ERROR);
  char bytes[4];
  EXPECT_FALSE(io.Write("abcd", 4));  // it reaches the file, but the error stays
  EXPECT_FALSE(io.Seek(0));
  EXPECT_FALSE(io.Read(bytes, 4));
  EXPECT_FALSE(io.Sync());
  // Close reports the old error too. The file then holds "abcd" once: the failed write stored
  // nothing, the second one did.
  EXPECT_FALSE(io.Close());
  EXPECT_EQ(GetFile("file"), "abcd");
  ASSERT_TRUE(io.Open("file", cPlatformFile::OPEN_EXISTING));
  EXPECT_EQ(io.GetError(), 0);
  EXPECT_TRUE(io.Read(bytes, 4));
}

TEST_F(StickyErrorTest, FailedReadOfTheReadOnlyStreamKeepsItsCode) {
  PutFile("file", "abcd");
  cInputStream input;
  ASSERT_TRUE(input.Open("file", 0));
  cFaultInjector::Arm(cFaultInjector::FAIL_READ, 0, 1);
  char bytes[4];
  EXPECT_FALSE(input.Read(bytes, 4));
  EXPECT_EQ(input.GetError(), READ_FAULT_ERROR);
  // The code of a real read fault makes even a seek fail.
  EXPECT_FALSE(input.Seek(0));
}

}  // namespace
