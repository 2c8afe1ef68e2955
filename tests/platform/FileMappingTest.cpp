// The view of a file's first bytes: its length is the smaller of the file's and the one asked for, and a
// copy answers only for bytes wholly within it, so that the caller reads the others through calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "TestSupport.h"
#include "platform/cFaultInjector.h"
#include "platform/cFileMapping.h"
#include "platform/cPlatformFile.h"

namespace {

using FileMappingTest = TempDirTest;

const std::string kContent = "0123456789abcdefghij";  // 20 bytes

struct sLengthCase {
  const char* name;
  uint64_t maxBytes, length;
};
// 2^40 does not fit in 32 bits, where it would be cut to 0.
const sLengthCase kLengthCases[] = {
    {"a part", 8, 8}, {"the whole file", 20, 20}, {"more than the file", uint64_t{1} << 40, 20}};

struct sCopyCase {
  uint64_t offset;
  uint32_t count;
  bool copies;
};
// Within a view of the first 8 bytes.
const sCopyCase kCopyCases[] = {{0, 8, true}, {3, 5, true}, {7, 1, true}, {8, 0, true}, {3, 6, false},
                                {8, 1, false}, {9, 0, false}, {UINT64_MAX, 2, false}, {2, UINT32_MAX, false}};

TEST_F(FileMappingTest, TheViewEndsAtTheFileOrAtTheLengthAsked) {
  PutFile("f", kContent);
  cPlatformFile file;
  ASSERT_TRUE(file.Open("f", false, cPlatformFile::OPEN_EXISTING));
  for (const sLengthCase& c : kLengthCases) {
    cFileMapping mapping;
    ASSERT_TRUE(mapping.Map(file, c.maxBytes)) << c.name;
    EXPECT_EQ(mapping.GetLength(), c.length) << c.name;
    // Sized to the expected length, so asking for all of it also shows that the last byte of the
    // view can be read.
    std::string bytes(c.length, '\0');
    EXPECT_TRUE(mapping.Copy(0, &bytes[0], static_cast<uint32_t>(c.length))) << c.name;
    EXPECT_EQ(bytes, kContent.substr(0, c.length)) << c.name;
  }
}

// Offset and count cannot simply be added for the check: UINT64_MAX + 2 wraps to 1, which would
// pass for a position within the 8 bytes. An empty copy is allowed at the end of the view, offset
// 8, but not behind it at 9.
TEST_F(FileMappingTest, ACopyAnswersOnlyForBytesWithinTheView) {
  PutFile("f", kContent);
  cPlatformFile file;
  ASSERT_TRUE(file.Open("f", false, cPlatformFile::OPEN_EXISTING));
  cFileMapping mapping;
  ASSERT_TRUE(mapping.Map(file, 8));
  for (const sCopyCase& c : kCopyCases) {
    // The dashes show which bytes were written. Below, substr is reached for answered copies only,
    // since it throws for an offset beyond the string.
    char bytes[8] = {'-', '-', '-', '-', '-', '-', '-', '-'};
    EXPECT_EQ(mapping.Copy(c.offset, bytes, c.count), c.copies) << c.offset << " + " << c.count;
    // A refused copy leaves the buffer alone.
    const std::string expected =
        c.copies ? kContent.substr(c.offset, c.count) + std::string(8 - c.count, '-') : "--------";
    EXPECT_EQ(std::string(bytes, 8), expected) << c.offset << " + " << c.count;
  }
  // Byte 0 was readable until here, so the refusal that follows is due to Unmap.
  mapping.Unmap();
  char byte = 0;
  EXPECT_FALSE(mapping.Copy(0, &byte, 1)) << "after Unmap";
}

// Map answers false for what it cannot serve, a length of 0 included, and leaves the object
// unmapped with length 0.
TEST_F(FileMappingTest, NoViewOfAnEmptyFileAClosedFileOrARefusal) {
  PutFile("empty", "");
  PutFile("f", kContent);
  cPlatformFile empty, closed, file;
  ASSERT_TRUE(empty.Open("empty", false, cPlatformFile::OPEN_EXISTING));
  ASSERT_TRUE(file.Open("f", false, cPlatformFile::OPEN_EXISTING));
  cFileMapping mapping;
  EXPECT_FALSE(mapping.Map(empty, 100));
  EXPECT_FALSE(mapping.Map(closed, 100));
  EXPECT_FALSE(mapping.Map(file, 0));
  cFaultInjector::Arm(cFaultInjector::FAIL_MAP, 0, 1);
  EXPECT_FALSE(mapping.Map(file, 100));
  // Has to come before the Map below that is expected to succeed.
  cFaultInjector::Disarm();
  EXPECT_FALSE(mapping.IsMapped());
  EXPECT_EQ(mapping.GetLength(), 0u);
  // Sets up a view first, so that the refused call after it has one to drop.
  ASSERT_TRUE(mapping.Map(file, 100));
  EXPECT_FALSE(mapping.Map(empty, 100)) << "a refused view leaves no earlier one behind";
  EXPECT_FALSE(mapping.IsMapped());
}

}  // namespace
