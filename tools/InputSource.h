// The line inputs of the commands that read many records (load, and query and nearest with --batch): a
// file or standard input ("-"), and why one was not read to its end.
#pragma once

#include <cstdio>
#include <string>

#include "cCsvReader.h"

// Opens `source`; null with `error` set, naming the system's reason, when it cannot be read. Reading a
// terminal, it first tells the user so on standard error, as `kelvara COMMAND` reading `what`.
FILE* OpenSource(const std::string& source, const char* command, const char* what, std::string& error);
// True when `reader` stopped before the end of `sourceName`: a line too long (`status` EXIT_BAD_INPUT) or
// the system's reason (EXIT_IO), said in `error`.
bool InputFailed(const std::string& sourceName, const cCsvReader& reader, std::string& error, int& status);
