/*
 * Opens a command's record input and, once reading has stopped, turns the reader's state into a
 * message and an exit status. Callers read until the reader yields nothing more, then ask
 * InputFailed whether that was the end or a failure.
 */
#include "InputSource.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cCommand.h"

// After a clean end `error` and `status` keep what the caller put there.
bool InputFailed(const std::string& sourceName, const cCsvReader& reader, std::string& error, int& status) {
  const uint64_t line = reader.GetLineNumber();
  if (reader.IsLineTooLong()) {
    error = sourceName + ": line " + std::to_string(line) + ": longer than " +
            std::to_string(cCsvReader::MAX_LINE_BYTES) + " bytes, the most a line may hold";
    status = EXIT_BAD_INPUT;
  } else if (reader.HasFailed()) {
    error = sourceName + ": cannot read" + (line > 0 ? " after line " + std::to_string(line) : "") + " (" +
            std::strerror(errno) + ")";
    status = EXIT_IO;
  }
  return reader.IsLineTooLong() || reader.HasFailed();
}

FILE* OpenSource(const std::string& source, const char* command, const char* what, std::string& error) {
  if (source == "-") {
    if (isatty(fileno(stdin)) != 0) {
      std::fprintf(stderr, "kelvara %s: reading %s from the terminal; end with Ctrl-D\n", command, what);
    }
    // Shared by the whole process, so callers compare with stdin before they close.
    return stdin;
  }
  FILE* input = std::fopen(source.c_str(), "r");
  if (input == nullptr) error = source + ": cannot open (" + std::strerror(errno) + ")";
  return input;
}
