// The records of query --batch and nearest --batch: one box (its low corner, then its high one) or one
// point of the tree's space per line of a file or standard input, read in chunks so that memory stays
// bounded whatever the input: a chunk is as long as the answers of the last one allow. A malformed line
// is reported with its number and left out; the next chunk goes on after it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cCommand.h"
#include "cCsvReader.h"
#include "cToolTree.h"

class cBatchReader {
 public:
  // Records of a chunk at most, and at first; answers a chunk aims at.
  static constexpr size_t CHUNK_RECORDS = 1024;
  static constexpr size_t FIRST_CHUNK_RECORDS = 16;
  static constexpr uint64_t CHUNK_RESULTS = 1 << 20;

  // `corners`: 2 for boxes, 1 for points. Lines of `input` (the caller's; `sourceName` names it in
  // messages) are read against the space of `tree`; failures are reported as `command`'s.
  cBatchReader(const cCommand& command, const cToolTree& tree, FILE* input, const std::string& sourceName,
               uint32_t corners);

  // The next chunk of up to `most` well-formed records, at least one; false at the end of the input or
  // where it could not be read further.
  bool Next(size_t most);
  size_t GetCount() const { return mLines.size(); }
  // The chunk's records in the byte form, point after point: their low corners (or points) and, of boxes,
  // their high ones.
  const uint8_t* GetLows() const { return mLows.data(); }
  const uint8_t* GetHighs() const { return mHighs.data(); }
  // The input line of record `record` of the chunk.
  uint64_t GetLine(size_t record) const { return mLines[record]; }
  // EXIT_OK, EXIT_BAD_INPUT when a line was malformed or too long, EXIT_IO when the input failed.
  int GetStatus() const { return mStatus; }

 private:
  // The record of `fields` appended to the chunk; false with `reason` when the line is malformed.
  bool Take(const std::vector<std::string>& fields, std::string& reason);

  const cCommand& mCommand;
  const cToolTree& mTree;
  cCsvReader mReader;
  std::string mSourceName;
  uint32_t mCorners;
  std::vector<uint8_t> mLows, mHighs;
  std::vector<uint64_t> mLines;
  std::vector<std::string> mFields;
  tPoint mLow, mHigh;
  int mStatus = EXIT_OK;
  bool mIsDone = false;
};

// Prints "# line N", the start of the answer block of an input line.
void PrintBlockStart(uint64_t line);
// The exit status of the `failure` (released here) of a call for records `first` up to `end` of the chunk
// of `records`: EXIT_OK for none; damage met, when the answers were printed (`answered`), is reported as
// a warning naming the lines whose answers may be incomplete; any other failure with its reason.
int ReportBatchFailure(const cCommand& command, kv_status* failure, bool answered, const cBatchReader& records,
                       size_t first, size_t end);
// Reads `source` (a file, or "-" for standard input; `what` it holds, for a terminal's notice) in chunks of
// records of `corners` points and hands each chunk to `answer`, which prints its blocks, sets how many
// results they held and returns its status; a chunk answered EXIT_IO ends the reading. The next chunk
// grows or shrinks so that its results come near CHUNK_RESULTS. The exit status is the worst met.
int AnswerBatch(const cCommand& command, const cToolTree& tree, const std::string& source, uint32_t corners,
                const char* what, const std::function<int(const cBatchReader&, uint64_t&)>& answer);
