// Reads comma-separated records line by line from a stream, counting lines and bytes. Blank lines and lines
// starting with '#' are skipped; fields are trimmed of blanks; "\r\n" line ends are accepted. A line holds
// at most MAX_LINE_BYTES, so that memory stays bounded whatever the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class cCsvReader {
 public:
  // Reads from `input`, which the caller owns.
  explicit cCsvReader(FILE* input) : mInput(input) {}

  static const size_t MAX_LINE_BYTES = 1 << 20;  // room for 446 coordinates of 1024 bits in hexadecimal

  // The fields of the next record; false at the end of the input, on a read error (see HasFailed) or at a
  // line longer than MAX_LINE_BYTES (see IsLineTooLong; GetLineNumber is then that line's).
  bool Next(std::vector<std::string>& fields);
  // The line number of the record Next returned last, counting from 1.
  uint64_t GetLineNumber() const { return mLineNumber; }
  uint64_t GetBytesRead() const { return mBytesRead; }
  bool HasFailed() const { return std::ferror(mInput) != 0; }
  bool IsLineTooLong() const { return mIsLineTooLong; }

 private:
  // The next line without its line end; false at the end of the input.
  bool ReadLine(std::string& line);

  FILE* mInput;
  uint64_t mLineNumber = 0;
  uint64_t mBytesRead = 0;
  bool mIsLineTooLong = false;
};
