/*
 * Joins the chunks that fgets delivers into lines, counts them in ReadLine, and has Next pass the
 * first line that is neither blank nor a '#' comment to SplitFields.
 */
#include "cCsvReader.h"

#include "cCoordinate.h"

bool cCsvReader::ReadLine(std::string& line) {
  line.clear();
  char buffer[4096];
  bool readAny = false;
  while (std::fgets(buffer, sizeof buffer, mInput) != nullptr) {
    readAny = true;
    line += buffer;
    // A chunk without a newline may just be a full buffer, so reading goes on.
    const bool ended = line.back() == '\n';
    if (line.size() - (ended ? 1 : 0) > MAX_LINE_BYTES) {
      mIsLineTooLong = true;
      mLineNumber++;
      line.clear();
      return false;
    }
    if (ended) break;
  }
  if (!readAny) return false;
  // Counted before stripping, so line ends are included.
  mBytesRead += line.size();
  mLineNumber++;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return true;
}

bool cCsvReader::Next(std::vector<std::string>& fields) {
  std::string line;
  while (ReadLine(line)) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    fields = SplitFields(line);
    return true;
  }
  return false;
}
