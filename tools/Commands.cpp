/*
 * Turns the shared command-line options into settings and opens trees for the commands that only
 * read. The parsers share one convention: an absent option succeeds and leaves the caller's
 * default alone, a malformed one returns false with `error` filled. OpenTheOnlyFile checks the
 * argument count and then hands over to OpenForReading, which applies the options before it opens
 * the file. Failures leave through Report, whose returned status becomes the command's own.
 */
#include "Commands.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cCoordinate.h"

int Report(const cCommand& command, const std::string& message, int status) {
  std::fprintf(stderr, "kelvara %s: %s\n", command.mName, message.c_str());
  return status;
}

bool ParseCache(const cArguments& arguments, cCacheGeometry& cache, std::string& error) {
  if (!arguments.Has("cache")) return true;
  const std::string text = arguments.Get("cache");
  const std::vector<std::string> fields = SplitFields(text);
  int32_t rows = 0, nodesPerRow = 0;
  std::string ignored;
  // Both fields are checked before `cache` is written, so a bad value leaves the default whole:
  // "64,-1" passes, "64,0" and "64" fail.
  if (fields.size() != 2 || !ParseValue(fields[0], rows, ignored) || !ParseValue(fields[1], nodesPerRow, ignored) ||
      rows < 1 || (nodesPerRow < 1 && nodesPerRow != -1)) {
    error = "--cache wants H,N with H >= 1 rows and N >= 1 nodes per row (or -1), not '" + text + "'";
    return false;
  }
  cache.mRows = rows;
  cache.mNodesPerRow = nodesPerRow;
  return true;
}

bool ParseCountOption(const cArguments& arguments, const char* name, const char* what, int32_t least,
                      uint32_t& count, std::string& error) {
  if (!arguments.Has(name)) return true;
  const std::string text = arguments.Get(name);
  int32_t parsed = 0;
  std::string ignored;
  if (!ParseValue(text, parsed, ignored) || parsed < least) {
    error = std::string("--") + name + " wants " + what + ", " + std::to_string(least) + " or more, not '" + text + "'";
    return false;
  }
  count = static_cast<uint32_t>(parsed);
  return true;
}

bool ParseBusyTimeout(const cArguments& arguments, cToolTree& tree, std::string& error) {
  uint32_t milliseconds = 0;
  // Without this return an absent option would set the timeout to the 0 above.
  if (!arguments.Has("busy-timeout")) return true;
  if (!ParseCountOption(arguments, "busy-timeout", "milliseconds", 0, milliseconds, error)) return false;
  tree.SetBusyTimeout(milliseconds);
  return true;
}

bool ParseMapBytes(const cArguments& arguments, cToolTree& tree, std::string& error) {
  if (!arguments.Has("map-bytes")) return true;
  const std::string text = arguments.Get("map-bytes");
  size_t used = 0;
  unsigned long long bytes = 0;
  try {
    bytes = std::stoull(text, &used, 0);
  } catch (const std::exception&) {
    used = 0;
  }
  // Base 0 takes "0x1000" as 4096. The whole text must be consumed, so "64k" fails, and the digit
  // test refuses "-1", which stoull would wrap to a huge count. Empty text stops at `used == 0`,
  // before text[0] is read.
  if (used == 0 || used != text.size() || !std::isdigit(static_cast<unsigned char>(text[0]))) {
    error = "--map-bytes wants a count of bytes, not '" + text + "'";
    return false;
  }
  tree.SetMapBytes(bytes);
  return true;
}

bool CountPositionals(const cArguments& arguments, size_t least, size_t most, std::string& error) {
  const size_t count = arguments.GetPositionals().size();
  if (count < least) error = "missing arguments";
  else if (count > most) error = "unexpected argument '" + arguments.GetPositionals()[most] + "'";
  else return true;
  return false;
}

int OpenTheOnlyFile(const cCommand& command, const cArguments& arguments, cToolTree& tree) {
  std::string error;
  if (!CountPositionals(arguments, 1, 1, error)) {
    return Report(command, error + " (see 'kelvara " + command.mName + " --help')", EXIT_USAGE);
  }
  return OpenForReading(command, arguments, tree);
}

// Reads the first positional unchecked, so callers must have counted the arguments.
int OpenForReading(const cCommand& command, const cArguments& arguments, cToolTree& tree) {
  std::string error;
  cCacheGeometry cache = READ_CACHE;
  if (!ParseCache(arguments, cache, error) || !ParseBusyTimeout(arguments, tree, error) ||
      !ParseMapBytes(arguments, tree, error)) {
    return Report(command, error + " (see 'kelvara " + command.mName + " --help')", EXIT_USAGE);
  }
  if (!tree.Open(arguments.GetPositionals()[0], true, cache, error)) return Report(command, error, tree.GetFailureExit());
  return EXIT_OK;
}
