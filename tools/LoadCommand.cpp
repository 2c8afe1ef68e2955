// kelvara load: inserts the points of a CSV stream into a tree file, stopping at the first bad line.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "Commands.h"
#include "InputSource.h"
#include "cCsvReader.h"
#include "cProgressBar.h"
#include "cToolBuild.h"

namespace {

// Declared ahead so that LOAD_COMMAND can hold its address; the later unnamed namespace is the
// same one and defines it.
int Run(const cArguments& arguments);

}  // namespace

const cCommand LOAD_COMMAND = {
    "load", "insert the points of a CSV file (or standard input) into a tree file",
    "Usage: kelvara load FILE [CSV] [--partial | --bulk] [--commit-every N]\n"
    "Inserts points into the tree FILE. Every line of CSV (standard input when CSV is '-' or absent) holds\n"
    "the coordinates of one point, then its value: 'x,y,value' for a plane. Coordinates are unsigned,\n"
    "decimal or 0x hexadecimal, of any width up to their dimension's bits; values are signed 32-bit.\n"
    "Blank lines and lines starting with '#' are skipped. The load is one commit: a malformed line, a full\n"
    "disk or any other failure stores nothing, and FILE stays as it was. With --partial a malformed line\n"
    "stops the load and the points before it are stored. The count of stored points goes to standard\n"
    "output; on a terminal, standard error shows the progress.\n\n"
    "With --commit-every N the load commits after every N points, so that readers of FILE (query, find,\n"
    "nearest, info, check, which run beside a load and answer from its last commit) see it progress; a\n"
    "failure then keeps the points of the last commit and rolls back the rest.\n\n"
    "With --bulk the points build the whole tree at once, packed into full nodes: FILE must hold no point\n"
    "yet (as 'kelvara create' makes it), and it is replaced by the packed tree only when that is complete;\n"
    "a malformed line or any failure leaves FILE as it was.\n\n"
    "  --partial       keep the points before a malformed line\n"
    "  --bulk          build a packed tree from all the points at once\n"
    "  --commit-every N  commit after every N points\n" BUILD_HELP CACHE_HELP BUSY_HELP,
    {CACHE_OPTION, BUSY_OPTION, {"partial", 0, false}, {"bulk", 0, false}, {"commit-every", 0, true}, FILL_OPTION,
     MEMORY_OPTION},
    Run};

namespace {

// The point and value of one record; false with `reason` set when it is malformed.
bool ParseRecord(const std::vector<std::string>& fields, const std::vector<uint32_t>& bits, tPoint& point,
                 int32_t& value, std::string& reason) {
  // A point of a plane has two widths in `bits`, so its record needs three fields; four fields are
  // refused here, before any of them is parsed.
  if (fields.size() != bits.size() + 1) {
    reason = "expected " + std::to_string(bits.size() + 1) + " fields (" + std::to_string(bits.size()) +
             " coordinates and a value), found " + std::to_string(fields.size());
    return false;
  }
  // The caller passes the same `point` for line after line, so it is sized here and overwritten.
  // When a later field is malformed, it is left partly filled and must not be used.
  point.resize(bits.size());
  for (size_t i = 0; i < bits.size(); i++) {
    // `bits[i]` is the width of this dimension, so a coordinate too wide for it fails here. The
    // message counts fields from 1: a bad second coordinate is "field 2".
    if (!cCoordinate::Parse(fields[i], bits[i], point[i], reason)) {
      reason = "field " + std::to_string(i + 1) + ": " + reason;
      return false;
    }
  }
  // The value is the last field; in a plane's record it is field 3.
  if (!ParseValue(fields.back(), value, reason)) {
    reason = "field " + std::to_string(fields.size()) + ": " + reason;
    return false;
  }
  return true;
}

// The size of a regular input file, or 0 when it is unknown (a pipe, a terminal).
uint64_t InputSize(const std::string& name) {
  // The overloads that take an error code report a failure through it instead of throwing, so a
  // name that cannot be examined just counts as unknown.
  std::error_code error;
  if (name == "-" || !std::filesystem::is_regular_file(name, error)) return 0;
  // A failing file_size returns the largest uintmax_t, so the error has to be looked at before the
  // size is used.
  const uintmax_t size = std::filesystem::file_size(name, error);
  return error ? 0 : size;
}

// The steady clock never runs backwards, so a change of the system time cannot make the duration
// negative.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Before any input is read: the tree's folder takes its journal, which the first change of a committed
// node needs. The tree is held read-write, so no journal lies there now.
bool CanCreateJournal(const std::string& path, std::string& error) {
  const std::string journal = path + ".journal";
  // The "x" makes the open fail when the file exists, so the probe can neither truncate nor,
  // below, remove a journal that was already there.
  FILE* probe = std::fopen(journal.c_str(), "wx");
  if (probe == nullptr) {
    error = journal + ": cannot create the journal (" + std::strerror(errno) + ")";
    return false;
  }
  std::fclose(probe);
  // The probe leaves no empty journal behind.
  std::remove(journal.c_str());
  return true;
}

// load --bulk: every point into one build; the file changes only when the build completes.
int RunBulk(const std::string& path, const std::string& source, const cArguments& arguments) {
  std::string error;
  // The smart pointer frees the options on each of the many returns below.
  const std::unique_ptr<kv_options, void (*)(kv_options*)> options(kv_options_new(), kv_options_free);
  if (options == nullptr) return Report(LOAD_COMMAND, "out of memory", EXIT_IO);
  if (!cToolBuild::ParseOptions(arguments, options.get(), error)) {
    return Report(LOAD_COMMAND, error + " (see 'kelvara load --help')", EXIT_USAGE);
  }
  // The tree to replace gives the space and the node size, and must hold no point.
  cToolTree tree;
  // Opened read-only, since this handle only answers questions about the tree; the build opens the
  // path itself further down.
  if (!tree.Open(path, true, READ_CACHE, error)) return Report(LOAD_COMMAND, error, tree.GetFailureExit());
  // Widths, node size and count are copied out because the tree is closed before they are used.
  const std::vector<uint32_t> bits = tree.GetBits();
  const uint32_t nodeSize = kv_node_size(tree.GetIndex());
  const uint64_t held = kv_count(tree.GetIndex());
  tree.Close();
  if (held != 0) {
    return Report(LOAD_COMMAND,
                  path + " holds " + std::to_string(held) +
                      " points: --bulk builds a whole tree and needs an empty one ('kelvara rebuild' repacks a filled tree)",
                  EXIT_BAD_INPUT);
  }
  const std::string sourceName = source == "-" ? "standard input" : source;
  const bool terminal = isatty(fileno(stderr)) != 0;
  cToolBuild build;
  // The build is opened before the input, so a target that cannot be built is reported before the
  // user is asked to type points on a terminal.
  if (!build.Open(path, bits, nodeSize, options.get(), terminal, error)) return Report(LOAD_COMMAND, error, EXIT_IO);
  FILE* input = OpenSource(source, "load", "points", error);
  if (input == nullptr) return Report(LOAD_COMMAND, error + "; " + path + " is unchanged", EXIT_IO);
  cCsvReader reader(input);
  cProgressBar progress(stderr, terminal, InputSize(source), "points sorted");
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> fields;
  tPoint point;
  bool failed = false;
  // Starts as the status of a malformed line, the one failure in the loop that does not set it. A
  // refused Add and InputFailed put their own status here, and a load that succeeds does not use
  // it.
  int status = EXIT_BAD_INPUT;
  while (!failed && reader.Next(fields)) {
    int32_t value = 0;
    std::string reason;
    failed = !ParseRecord(fields, bits, point, value, reason);
    // Add is reached only with a fully parsed record. Its failure is a fault of the build and not
    // of the input, hence the other status.
    if (!failed && !build.Add(point, value, reason)) {
      failed = true;
      status = EXIT_IO;
    }
    if (failed) error = sourceName + ": line " + std::to_string(reader.GetLineNumber()) + ": " + reason;
    progress.Update(reader.GetBytesRead(), build.GetPointCount());
  }
  // The bar ends before any message or result is printed.
  progress.Finish();
  // Next returns false at the end of the input and on a read failure alike; this tells them apart.
  // It is skipped after a bad line, whose message it could replace.
  if (!failed) failed = InputFailed(sourceName, reader, error, status);
  if (input != stdin) std::fclose(input);
  if (failed) {
    // From here on the build is given up, which is what lets the message say that the tree file is
    // unchanged.
    build.Abort();
    return Report(LOAD_COMMAND, error + "; " + path + " is unchanged", status);
  }
  // Read while the build is still open, before Finish ends it.
  const uint64_t points = build.GetPointCount();
  if (!build.Finish(error)) return Report(LOAD_COMMAND, error + "; " + path + " is unchanged", EXIT_IO);
  // The time covers reading, adding and Finish, so the printed rate is that of the whole build.
  const double seconds = SecondsSince(start);
  std::printf("built %s from %llu points in %.1f s (%.0f points/s)\n", path.c_str(),
              static_cast<unsigned long long>(points), seconds, seconds > 0 ? points / seconds : 0.0);
  return EXIT_OK;
}

// Two variables steer the end of a load. `status` holds the first failure, and `treeFailed` tells
// a failure of the tree from one of the input. Bad input may keep the earlier points under
// --partial, while a failure of the tree leads to a rollback whatever the options.
int Run(const cArguments& arguments) {
  std::string error;
  cCacheGeometry cache;
  cToolTree tree;
  uint32_t commitEvery = 0;  // points between two commits; 0: the load is one commit
  // The checks stop at the first that fails, so `error` holds that one's message. Without
  // --commit-every, `commitEvery` keeps its 0.
  if (!CountPositionals(arguments, 1, 2, error) || !ParseCache(arguments, cache, error) ||
      !ParseBusyTimeout(arguments, tree, error) ||
      !ParseCountOption(arguments, "commit-every", "points", 1, commitEvery, error)) {
    return Report(LOAD_COMMAND, error + " (see 'kelvara load --help')", EXIT_USAGE);
  }
  const std::string& path = arguments.GetPositionals()[0];
  const std::string source = arguments.GetPositionals().size() > 1 ? arguments.GetPositionals()[1] : "-";
  // Contradicting options are refused before the tree or the input is opened, so such a call
  // touches no file.
  if (arguments.Has("bulk") && arguments.Has("partial")) {
    return Report(LOAD_COMMAND, "--partial and --bulk do not go together: a bulk load stores all or nothing", EXIT_USAGE);
  }
  if (arguments.Has("bulk") && commitEvery != 0) {
    return Report(LOAD_COMMAND, "--commit-every and --bulk do not go together: a bulk load is one commit", EXIT_USAGE);
  }
  if (arguments.Has("bulk")) return RunBulk(path, source, arguments);
  // Reached only without --bulk, which returned just above; a plain load has no use for the two
  // build options.
  if (arguments.Has("fill") || arguments.Has("memory")) {
    return Report(LOAD_COMMAND, "--fill and --memory belong to --bulk (see 'kelvara load --help')", EXIT_USAGE);
  }
  const bool partial = arguments.Has("partial");
  const std::string sourceName = source == "-" ? "standard input" : source;
  // Opened read-write and, like the journal check, before the input: a tree that cannot be changed
  // is reported before a point is read.
  if (!tree.Open(path, false, cache, error)) return Report(LOAD_COMMAND, error, tree.GetFailureExit());
  if (!CanCreateJournal(path, error)) return Report(LOAD_COMMAND, error + "; nothing was stored", EXIT_IO);
  FILE* input = OpenSource(source, "load", "points", error);
  if (input == nullptr) return Report(LOAD_COMMAND, error + "; nothing was stored", EXIT_IO);
  cCsvReader reader(input);
  cProgressBar progress(stderr, isatty(fileno(stderr)) != 0, InputSize(source), "points");
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> fields;
  tPoint point;
  uint64_t stored = 0;
  uint64_t committed = 0;  // points of the load's last commit
  int status = EXIT_OK;
  bool treeFailed = false;  // the tree refused a point: what came before it cannot be kept either
  while (status == EXIT_OK && reader.Next(fields)) {
    int32_t value = 0;
    std::string reason;
    const std::string where = sourceName + ": line " + std::to_string(reader.GetLineNumber()) + ": ";
    // The record is checked as a whole before the tree sees it, so a malformed line never leaves
    // part of itself in the tree.
    if (!ParseRecord(fields, tree.GetBits(), point, value, reason)) {
      error = where + reason;
      status = EXIT_BAD_INPUT;
    } else if (!tree.Insert(point, value, reason)) {
      error = where + reason;
      status = tree.GetFailureExit();
      treeFailed = true;
    } else {
      // Counted only after the insert succeeded, so `stored` excludes the line that stops the
      // load.
      progress.Update(reader.GetBytesRead(), ++stored);
      // With --commit-every 1000 and 2500 points, this commits at 1000 and 2000; the flush after
      // the loop commits the last 500.
      if (commitEvery != 0 && stored % commitEvery == 0) {
        if (tree.Flush(reason)) {
          // Moves only after a commit that succeeded, since the messages below promise that these
          // points are stored.
          committed = stored;
        } else {
          // No line is named here: the commit failed, not the record just read.
          error = reason;
          status = tree.GetFailureExit();
          treeFailed = true;
        }
      }
    }
  }
  progress.Finish();
  // Asked only when no line and no insert failed. The result is not needed, because a failure
  // changes `status`.
  if (status == EXIT_OK) InputFailed(sourceName, reader, error, status);
  // Taken before the final flush, so the printed rate leaves that last commit out.
  const double seconds = SecondsSince(start);
  if (input != stdin) std::fclose(input);
  // The commit comes before the close, so that a commit that fails can still be rolled back.
  if (status == EXIT_OK || (partial && !treeFailed)) {
    // Kept apart from `error`, which may still hold the message of the bad line.
    std::string committing;
    if (!tree.Flush(committing)) {
      // Under --partial the bad line is reported now, because the next line replaces its message
      // with that of the failed commit.
      if (status != EXIT_OK) Report(LOAD_COMMAND, error, status);
      error = committing;
      status = tree.GetFailureExit();
      // Sends even a --partial load into the rollback below.
      treeFailed = true;
    }
  }
  // Say a bad line follows 2500 points with a commit every 1000. Without --partial the tree goes
  // back to 2000 points; with it the flush above has stored all 2500 and this block is skipped.
  // Without --commit-every `committed` is 0 and the rollback undoes the whole load.
  if (status != EXIT_OK && (!partial || treeFailed)) {
    std::string rollback;
    // The exit status stays that of the failure that led here; the failed rollback only adds its
    // reason to the message.
    if (!tree.Rollback(rollback)) return Report(LOAD_COMMAND, error + "; rolling the load back failed: " + rollback, status);
    if (committed != 0) {
      return Report(LOAD_COMMAND, error + "; the first " + std::to_string(committed) +
                                      " points are stored (the last commit), the rest was rolled back", status);
    }
    return Report(LOAD_COMMAND, error + "; nothing was stored: " + path + " is as it was before the load", status);
  }
  std::string closing;
  if (!tree.Close(closing)) return Report(LOAD_COMMAND, closing, tree.GetFailureExit());  // after the commit
  std::printf("stored %llu points in %s (%.0f points/s)\n", static_cast<unsigned long long>(stored), path.c_str(),
              seconds > 0 ? stored / seconds : 0.0);
  // A --partial load that stopped early prints its count like a full one, but still reports why it
  // stopped and exits with that status. This covers a line too long and a read error as well as a
  // malformed record.
  if (status != EXIT_OK) Report(LOAD_COMMAND, error + "; the points before it are stored (--partial)", status);
  return status;
}

}  // namespace
