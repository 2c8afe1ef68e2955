/*
 * Reads boxes or points line by line, converts them to the tree's byte form and feeds them to an
 * answering function in chunks. AnswerBatch drives the loop: Next fills a chunk through Take, the
 * callback answers it, and the number of results sets the size of the next chunk. Malformed lines
 * are reported at once and only raise the final status, while a failed input ends the reading.
 */
#include "cBatchReader.h"

#include <algorithm>

#include "Commands.h"
#include "InputSource.h"

cBatchReader::cBatchReader(const cCommand& command, const cToolTree& tree, FILE* input, const std::string& sourceName,
                           uint32_t corners)
    : mCommand(command), mTree(tree), mReader(input), mSourceName(sourceName), mCorners(corners) {}

bool cBatchReader::Next(size_t most) {
  mLows.clear();
  mHighs.clear();
  mLines.clear();
  std::string reason;
  // Only accepted records count towards the limit, so bad lines don't shorten a chunk. Once
  // mIsDone is set, later calls return an empty chunk without reading.
  while (!mIsDone && mLines.size() < most) {
    if (!mReader.Next(mFields)) {
      mIsDone = true;
      int status = EXIT_OK;
      if (InputFailed(mSourceName, mReader, reason, status)) {
        Report(mCommand, reason, status);
        // The larger status is kept as the worse one, so a failed input outranks a malformed line.
        mStatus = std::max(mStatus, status);
      }
      break;
    }
    if (!Take(mFields, reason)) {
      Report(mCommand, mSourceName + ": line " + std::to_string(mReader.GetLineNumber()) + ": " + reason, EXIT_BAD_INPUT);
      mStatus = std::max(mStatus, EXIT_BAD_INPUT);
    }
  }
  return !mLines.empty();
}

// The whole line is parsed into mLow and mHigh before anything is appended, so a line refused
// halfway leaves the chunk as it was.
bool cBatchReader::Take(const std::vector<std::string>& fields, std::string& reason) {
  const std::vector<uint32_t>& bits = mTree.GetBits();
  // A box in a tree of 3 dimensions needs 6 fields: 0 to 2 are the low corner and 3 to 5 the high
  // one.
  if (fields.size() != mCorners * bits.size()) {
    reason = std::to_string(fields.size()) + " fields where " + (mCorners == 2 ? "a box" : "a point") + " of this tree has " +
             std::to_string(mCorners * bits.size());
    return false;
  }
  mLow.resize(bits.size());
  mHigh.resize(bits.size());
  for (size_t d = 0; d < bits.size(); d++) {
    if (!cCoordinate::Parse(fields[d], bits[d], mLow[d], reason)) return false;
    if (mCorners == 2 && !cCoordinate::Parse(fields[bits.size() + d], bits[d], mHigh[d], reason)) return false;
    // Equal corners pass, so a box may be a single point.
    if (mCorners == 2 && mHigh[d] < mLow[d]) {
      reason = "the low corner lies above the high corner in dimension " + std::to_string(d);
      return false;
    }
  }
  // Corners and line number are appended together, which keeps record i at the same place in each
  // list.
  mTree.AppendBytes(mLow, mLows);
  if (mCorners == 2) mTree.AppendBytes(mHigh, mHighs);
  mLines.push_back(mReader.GetLineNumber());
  return true;
}

void PrintBlockStart(uint64_t line) { std::printf("# line %llu\n", static_cast<unsigned long long>(line)); }

int ReportBatchFailure(const cCommand& command, kv_status* failure, bool answered, const cBatchReader& records,
                       size_t first, size_t end) {
  if (failure == nullptr) return EXIT_OK;
  // The message is copied and the code read before the status is released, as neither can be asked
  // for afterwards.
  const std::string message = kv_status_message(failure);
  const kv_code code = kv_status_code(failure);
  kv_status_free(failure);
  if (!answered) return Report(command, message, cToolTree::ExitCodeOf(code));
  // The range excludes end, so its last record is end - 1. The numbers are input lines, which may
  // skip some that were refused.
  const std::string lines = end - first == 1 ? "line " + std::to_string(records.GetLine(first))
                                             : "lines " + std::to_string(records.GetLine(first)) + " to " +
                                                   std::to_string(records.GetLine(end - 1));
  return Report(command, "warning: " + message + "; the answers of " + lines + " may be incomplete",
                cToolTree::ExitCodeOf(code));
}

int AnswerBatch(const cCommand& command, const cToolTree& tree, const std::string& source, uint32_t corners,
                const char* what, const std::function<int(const cBatchReader&, uint64_t&)>& answer) {
  std::string error;
  FILE* input = OpenSource(source, command.mName, what, error);
  if (input == nullptr) return Report(command, error, EXIT_IO);
  cBatchReader records(command, tree, input, source == "-" ? "standard input" : source, corners);
  int status = EXIT_OK, chunk = EXIT_OK;
  size_t most = cBatchReader::FIRST_CHUNK_RECORDS;
  // The chunk's status is tested first, so after EXIT_IO no further input is consumed.
  while (chunk != EXIT_IO && records.Next(most)) {
    uint64_t results = 0;
    chunk = answer(records, results);
    status = std::max(status, chunk);
    // With 16 records and 4194304 results, room is 0.25 and the next chunk takes 4 records. With
    // no results the divisor is 1 and the size is clamped to CHUNK_RECORDS. The lower bound of 1
    // matters because Next(0) would return false and end the loop early.
    const double room = static_cast<double>(cBatchReader::CHUNK_RESULTS) / std::max<uint64_t>(results, 1);
    most = static_cast<size_t>(std::clamp(records.GetCount() * room, 1.0, double{cBatchReader::CHUNK_RECORDS}));
  }
  if (input != stdin) std::fclose(input);
  return std::max(status, records.GetStatus());
}
