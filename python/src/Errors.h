// The package's exceptions and the translation of the index API's statuses into them: kelvara.Error and its
// subclasses CorruptionError, ReadOnlyError, BusyError and CommitUnknownError; OSError with the errno and
// the system's text for I/O failures, and FileExistsError for a file create or build will not replace;
// ValueError for invalid arguments; MemoryError.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "kelvara_index.h"

void RegisterErrors(pybind11::module_& module);
// Takes over `status`: nothing for success, otherwise releases it and raises its exception (as
// pybind11::error_already_set). `path` names the file for an OSError.
void Check(kv_status* status, const std::string& path = std::string());
