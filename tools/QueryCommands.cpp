// kelvara find and kelvara query: the values stored at a point or inside a box, one per line; query
// --batch answers a box per input line in one process.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "Commands.h"
#include "cBatchReader.h"
#include "cPointPrinter.h"

namespace {

// Both are declared ahead so that the command tables below can hold their addresses.
int RunFind(const cArguments& arguments);
int RunQuery(const cArguments& arguments);

}  // namespace

const cCommand FIND_COMMAND = {
    "find", "print the values stored at a point",
    "Usage: kelvara find FILE x,y,... [--count | --points]\n"
    "Prints the values stored at the point, one per line (the tree is opened read-only).\n\n"
    "  --count         print only the number of values\n"
    "  --points        print each point and its value as a CSV line, as load reads them\n" READ_CACHE_HELP MAP_HELP BUSY_HELP,
    {{"count", 0, false}, {"points", 0, false}, CACHE_OPTION, MAP_OPTION, BUSY_OPTION},
    RunFind};

const cCommand QUERY_COMMAND = {
    "query", "print the values stored inside a box",
    "Usage: kelvara query FILE (--low x,y,... --high x,y,... | --batch BOXES) [--count | --points]\n"
    "Prints the values of the points inside the box from the low to the high corner, both included, one\n"
    "per line (the tree is opened read-only).\n\n"
    "  --low x,y,...   the low corner\n"
    "  --high x,y,...  the high corner\n"
    "  --batch BOXES   read the boxes from the file BOXES ('-': standard input), one a line: the low\n"
    "                  corner's coordinates, then the high corner's, separated by commas ('#' lines and\n"
    "                  blank ones are skipped). Each line's answer is a block that starts with '# line N'.\n"
    "                  A malformed line is reported with its number and left out, the others answered;\n"
    "                  the exit status is then 1. The boxes go to the library in batches of up to 1024,\n"
    "                  fewer while their answers are large, so that memory stays bounded\n"
    "  --count         print only the number of values\n"
    "  --points        print each point and its value as a CSV line, as load reads them\n" READ_CACHE_HELP MAP_HELP BUSY_HELP,
    {{"low", 0, true}, {"high", 0, true}, {"batch", 0, true}, {"count", 0, false}, {"points", 0, false}, CACHE_OPTION,
     MAP_OPTION, BUSY_OPTION},
    RunQuery};

namespace {

// Prints the points of the box as the options ask: their values, their count, or the points themselves.
// A damaged tree's answer is printed as far as it goes, then a warning naming the damage and its status.
int Answer(const cCommand& command, cToolTree& tree, const tPoint& low, const tPoint& high,
           const cArguments& arguments) {
  // Both single-box commands end here. The three forms differ in how they read the tree, but share
  // `damage` and `answered`, so a failure is handled once at the end.
  std::string damage;
  uint64_t found = 0;
  bool answered = true;
  if (arguments.Has("points")) {
    cPointPrinter printer(stdout, tree.GetBits());
    // Visit hands each point to Print together with the printer's address, so the points need not
    // be gathered first.
    answered = tree.Visit(low, high, cPointPrinter::Print, &printer, found, damage);
  } else if (arguments.Has("count")) {
    // With no function to call the visit only counts. The number is printed even when the visit
    // failed; it is then the count up to that failure.
    answered = tree.Visit(low, high, nullptr, nullptr, found, damage);
    std::printf("%llu\n", static_cast<unsigned long long>(found));
  } else {
    std::vector<int32_t> values;
    // The values are gathered in memory before the first is printed, unlike the points above.
    answered = tree.Range(low, high, values, damage);
    for (int32_t value : values) std::printf("%d\n", value);
  }
  if (answered) return EXIT_OK;
  // Standard output is buffered; flushing puts the answer before the warning where both go to one
  // terminal.
  std::fflush(stdout);
  return Report(command, "warning: " + damage, tree.GetFailureExit());
}

// --count and --points ask for two answers; empty when the options ask for one.
std::string CheckAnswerOptions(const cArguments& arguments) {
  return arguments.Has("count") && arguments.Has("points") ? "--count or --points, not both" : "";
}

int RunFind(const cArguments& arguments) {
  std::string error;
  // CheckAnswerOptions runs only when the count of arguments was right, so its assignment cannot
  // wipe out that message. An empty string means that both checks passed.
  if (!CountPositionals(arguments, 2, 2, error) || !(error = CheckAnswerOptions(arguments)).empty()) {
    return Report(FIND_COMMAND, error + " (see 'kelvara find --help')", EXIT_USAGE);
  }
  cToolTree tree;
  const int status = OpenForReading(FIND_COMMAND, arguments, tree);
  if (status != EXIT_OK) return status;
  tPoint point;
  if (!ParsePoint(arguments.GetPositionals()[1], tree.GetBits(), point, error)) {
    return Report(FIND_COMMAND, error, EXIT_BAD_INPUT);
  }
  // A box includes both its corners, so the same point as low and high corner holds just that
  // point.
  return Answer(FIND_COMMAND, tree, point, point, arguments);
}

typedef std::unique_ptr<kv_results, void (*)(kv_results*)> tResults;

// The blocks of one chunk of boxes, their results' number in `found`; the status of its outcome. Counts
// come from counting queries, which hold no results; values and points from one batch call.
int AnswerChunk(cToolTree& tree, const cBatchReader& boxes, const cArguments& arguments, uint64_t& found) {
  // The stride of the corner arrays: with 8 bytes a point, the corners of box 3 start at byte 24
  // of the lows and of the highs.
  const uint32_t pointBytes = kv_point_bytes(tree.GetIndex());
  if (arguments.Has("count")) {
    int status = EXIT_OK;
    // One query per box, without a function to call, so memory does not grow with the answers.
    // `found` is not set on this path, as no results are held.
    for (size_t b = 0; b < boxes.GetCount(); b++) {
      uint64_t count = 0;
      kv_status* failure = kv_query_bytes(tree.GetIndex(), boxes.GetLows() + b * pointBytes,
                                          boxes.GetHighs() + b * pointBytes, 0, nullptr, nullptr, &count);
      PrintBlockStart(boxes.GetLine(b));
      // Printed whether or not the query failed, so that each block has its number; a failure is
      // reported right after it.
      std::printf("%llu\n", static_cast<unsigned long long>(count));
      // The larger status wins, so a later box that succeeds does not hide an earlier failure. The
      // range b to b + 1 ties the report to this one box.
      status = std::max(status, ReportBatchFailure(QUERY_COMMAND, failure, true, boxes, b, b + 1));
      // EXIT_IO ends the chunk and leaves its remaining boxes unanswered; after another failure
      // the next box is still tried.
      if (status == EXIT_IO) break;
    }
    return status;
  }
  kv_results* answered = nullptr;
  kv_status* failure =
      kv_query_batch_bytes(tree.GetIndex(), boxes.GetCount(), boxes.GetLows(), boxes.GetHighs(), 0, &answered);
  const tResults results(answered, kv_results_free);
  // Results can come with a failure, so they are printed first and the failure is reported at the
  // end.
  if (results != nullptr) {
    const uint64_t* offsets = kv_results_offsets(results.get());
    const int32_t* values = kv_results_values(results.get());
    cPointPrinter printer(stdout, tree.GetBits());
    for (size_t b = 0; b < boxes.GetCount(); b++) {
      PrintBlockStart(boxes.GetLine(b));
      // Box b owns the results from offsets[b] up to, but not including, offsets[b + 1]. With
      // equal offsets the box is empty and its block is the heading alone.
      for (uint64_t r = offsets[b]; r < offsets[b + 1]; r++) {
        if (arguments.Has("points")) {
          cPointPrinter::Print(&printer, kv_results_point_bytes(results.get()) + r * pointBytes, values[r]);
        } else {
          std::printf("%d\n", values[r]);
        }
      }
    }
    found = kv_results_count(results.get());
  }
  // One call answered the whole chunk, so its failure is reported for all the boxes and not for a
  // single line.
  return ReportBatchFailure(QUERY_COMMAND, failure, results != nullptr, boxes, 0, boxes.GetCount());
}

int RunQuery(const cArguments& arguments) {
  std::string error;
  const bool batch = arguments.Has("batch");
  // Needs either --batch alone or both --low and --high; one corner without the other is refused
  // as well.
  if (!CountPositionals(arguments, 1, 1, error) || !(error = CheckAnswerOptions(arguments)).empty() ||
      (batch && (arguments.Has("low") || arguments.Has("high"))) ||
      (!batch && (!arguments.Has("low") || !arguments.Has("high")))) {
    // `error` is still empty only when the box options are at fault, so a message from the first
    // two checks is kept.
    if (error.empty()) error = batch ? "--batch or --low and --high, not both" : "--low and --high are required";
    return Report(QUERY_COMMAND, error + " (see 'kelvara query --help')", EXIT_USAGE);
  }
  cToolTree tree;
  const int status = OpenForReading(QUERY_COMMAND, arguments, tree);
  if (status != EXIT_OK) return status;
  if (batch) {
    // The 2 says that an input line holds two points, the low corner and then the high one. The
    // function works on references to locals of this method, which outlive the call.
    return AnswerBatch(QUERY_COMMAND, tree, arguments.Get("batch"), 2, "boxes",
                       [&](const cBatchReader& boxes, uint64_t& found) {
                         return AnswerChunk(tree, boxes, arguments, found);
                       });
  }
  tPoint low, high;
  // The corners are parsed against the tree's widths, so this has to follow the opening.
  if (!ParsePoint(arguments.Get("low"), tree.GetBits(), low, error) ||
      !ParsePoint(arguments.Get("high"), tree.GetBits(), high, error)) {
    return Report(QUERY_COMMAND, error, EXIT_BAD_INPUT);
  }
  // Equal coordinates pass, since both corners belong to the box. A low corner 5,9 with a high
  // corner 7,3 is refused in dimension 1: dimensions count from 0 here.
  for (size_t i = 0; i < low.size(); i++) {
    if (high[i] < low[i]) {
      return Report(QUERY_COMMAND, "the low corner lies above the high corner in dimension " + std::to_string(i),
                    EXIT_BAD_INPUT);
    }
  }
  return Answer(QUERY_COMMAND, tree, low, high, arguments);
}

}  // namespace
