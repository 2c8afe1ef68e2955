// Reads comma-separated records line by line from a stream, counting lines and bytes. Blank lines and lines
// starting with '#' are skipped; fields are trimmed of blanks; "\r\n" line ends are accepted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class cCsvReader {
 public:
  // Reads from `input`, which the caller owns.
  explicit cCsvReader(FILE* input) : mInput(input) {}

  // The fields of the next record; false at the end of the input or on a read error (see HasFailed).
  bool Next(std::vector<std::string>& fields);
  // The line number of the record Next returned last, counting from 1.
  uint64_t GetLineNumber() const { return mLineNumber; }
  uint64_t GetBytesRead() const { return mBytesRead; }
  bool HasFailed() const { return std::ferror(mInput) != 0; }

 private:
  // The next line without its line end; false at the end of the input.
  bool ReadLine(std::string& line);

  FILE* mInput;
  uint64_t mLineNumber = 0;
  uint64_t mBytesRead = 0;
};
