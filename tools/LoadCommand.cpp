// kelvara load: inserts the points of a CSV stream into a tree file, stopping at the first bad line.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "Commands.h"
#include "cCsvReader.h"
#include "cProgressBar.h"

namespace {

int Run(const cArguments& arguments);

}  // namespace

const cCommand LOAD_COMMAND = {
    "load", "insert the points of a CSV file (or standard input) into a tree file",
    "Usage: kelvara load FILE [CSV]\n"
    "Inserts points into the tree FILE. Every line of CSV (standard input when CSV is '-' or absent) holds\n"
    "the coordinates of one point, then its value: 'x,y,value' for a plane. Coordinates are unsigned,\n"
    "decimal or 0x hexadecimal, of any width up to their dimension's bits; values are signed 32-bit.\n"
    "Blank lines and lines starting with '#' are skipped. A malformed line stops the load: the points\n"
    "before it are stored, nothing of it. The count of stored points goes to standard output; on a\n"
    "terminal, standard error shows the progress.\n\n" CACHE_HELP,
    {CACHE_OPTION},
    Run};

namespace {

// The point and value of one record; false with `reason` set when it is malformed.
bool ParseRecord(const std::vector<std::string>& fields, const std::vector<uint32_t>& bits, tPoint& point,
                 int32_t& value, std::string& reason) {
  if (fields.size() != bits.size() + 1) {
    reason = "expected " + std::to_string(bits.size() + 1) + " fields (" + std::to_string(bits.size()) +
             " coordinates and a value), found " + std::to_string(fields.size());
    return false;
  }
  point.resize(bits.size());
  for (size_t i = 0; i < bits.size(); i++) {
    if (!cCoordinate::Parse(fields[i], bits[i], point[i], reason)) {
      reason = "field " + std::to_string(i + 1) + ": " + reason;
      return false;
    }
  }
  if (!ParseValue(fields.back(), value, reason)) {
    reason = "field " + std::to_string(fields.size()) + ": " + reason;
    return false;
  }
  return true;
}

// The size of a regular input file, or 0 when it is unknown (a pipe, a terminal).
uint64_t InputSize(const std::string& name) {
  std::error_code error;
  if (name == "-" || !std::filesystem::is_regular_file(name, error)) return 0;
  const uintmax_t size = std::filesystem::file_size(name, error);
  return error ? 0 : size;
}

int Run(const cArguments& arguments) {
  std::string error;
  cCacheGeometry cache;
  if (!CountPositionals(arguments, 1, 2, error) || !ParseCache(arguments, cache, error)) {
    return Report(LOAD_COMMAND, error + " (see 'kelvara load --help')", EXIT_USAGE);
  }
  const std::string& path = arguments.GetPositionals()[0];
  const std::string source = arguments.GetPositionals().size() > 1 ? arguments.GetPositionals()[1] : "-";
  const std::string sourceName = source == "-" ? "standard input" : source;
  cToolTree tree;
  if (!tree.Open(path, false, cache, error)) return Report(LOAD_COMMAND, error, EXIT_FAILED);
  FILE* input = source == "-" ? stdin : std::fopen(source.c_str(), "r");
  if (input == nullptr) return Report(LOAD_COMMAND, source + ": cannot open", EXIT_FAILED);
  cCsvReader reader(input);
  cProgressBar progress(stderr, isatty(fileno(stderr)) != 0, InputSize(source), "points");
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> fields;
  tPoint point;
  uint64_t stored = 0;
  int status = EXIT_OK;
  while (reader.Next(fields)) {
    int32_t value = 0;
    std::string reason;
    if (!ParseRecord(fields, tree.GetBits(), point, value, reason)) {
      error = sourceName + ": line " + std::to_string(reader.GetLineNumber()) + ": " + reason;
      status = EXIT_FAILED;
      break;
    }
    if (!tree.Insert(point, value)) {
      error = sourceName + ": line " + std::to_string(reader.GetLineNumber()) + ": the tree refused the point";
      status = EXIT_FAILED;
      break;
    }
    stored++;
    progress.Update(reader.GetBytesRead(), stored);
  }
  progress.Finish();
  if (status == EXIT_OK && reader.HasFailed()) {
    error = sourceName + ": read error after line " + std::to_string(reader.GetLineNumber());
    status = EXIT_FAILED;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (input != stdin) std::fclose(input);
  const bool closed = tree.Close();
  if (status != EXIT_OK) Report(LOAD_COMMAND, error, status);
  if (!closed) {
    Report(LOAD_COMMAND, path + ": writing the tree back failed; the file may lack the last points", EXIT_FAILED);
    status = EXIT_FAILED;
  }
  std::printf("stored %llu points in %s (%.0f points/s)\n", static_cast<unsigned long long>(stored), path.c_str(),
              seconds > 0 ? stored / seconds : 0.0);
  return status;
}

}  // namespace
