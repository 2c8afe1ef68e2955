/*
 * Makes the package's exception types at import and turns the index API's statuses into raised
 * Python exceptions. RegisterErrors has to run before Check can raise one of the package's own
 * types, because the type pointers are null until then. Check copies what it needs out of a
 * status, frees it and picks the type by code; failures that carry a system error go through
 * RaiseOSError. Raising needs the GIL.
 */
#include "Errors.h"

namespace py = pybind11;

namespace {

// Created once with the module and kept for the life of the process, as the module itself is.
PyObject* gError = nullptr;
PyObject* gCorruptionError = nullptr;
PyObject* gReadOnlyError = nullptr;
PyObject* gBusyError = nullptr;
PyObject* gCommitUnknownError = nullptr;

PyObject* AddError(py::module_& module, const char* name, PyObject* base, const char* doc) {
  // The part before the dot becomes the type's __module__, so tracebacks show kelvara.Error.
  const std::string qualified = std::string("kelvara.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
  if (type == nullptr) throw py::error_already_set();
  // The borrow takes a reference of its own, so the one from creation stays with the returned
  // pointer and keeps the type alive.
  module.add_object(name, py::reinterpret_borrow<py::object>(type));
  return type;
}

// OSError(errno, text, filename) picks the subclass itself (FileNotFoundError, FileExistsError,
// PermissionError, ...) from the errno.
[[noreturn]] void RaiseOSError(int number, const std::string& message, const std::string& path) {
  const py::object type = py::reinterpret_borrow<py::object>(PyExc_OSError);
  // Without an error number there is nothing to pick a subclass by, so the message stands alone.
  const py::object error = number == 0 ? type(message) : path.empty() ? type(number, message) : type(number, message, path);
  // Raised under the instance's own type: number 2 (ENOENT) makes a FileNotFoundError.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

}  // namespace

void RegisterErrors(py::module_& module) {
  // Made first, as the other four take it as their base.
  gError = AddError(module, "Error", PyExc_Exception, "A failure of a Kelvara index; the message says what and where.");
  gCorruptionError = AddError(module, "CorruptionError", gError,
                              "The file holds what no sound tree file does; the message says what and where.");
  gReadOnlyError = AddError(module, "ReadOnlyError", gError, "A change asked of a tree opened read-only.");
  gBusyError = AddError(module, "BusyError", gError, "The file is held by another index or process.");
  gCommitUnknownError = AddError(module, "CommitUnknownError", gError,
                                 "A commit failed where the file may hold either state: reopen it to learn which.");
}

void Check(kv_status* status, const std::string& path) {
  if (status == nullptr) return;
  const kv_code code = kv_status_code(status);
  const std::string message = kv_status_message(status);
  const int number = kv_status_system_error(status);
  // Freed before the switch, so that no return or raise below has to do it.
  kv_status_free(status);
  // Stands for any code the switch does not name.
  PyObject* type = gError;
  switch (code) {
    case KV_OK: return;
    case KV_INVALID_ARGUMENT:
      // The system's code marks the one refusal that is the file's, not the argument's: it exists.
      if (number != 0) RaiseOSError(number, message, path);
      type = PyExc_ValueError;
      break;
    case KV_READ_ONLY: type = gReadOnlyError; break;
    case KV_BUSY: type = gBusyError; break;
    case KV_CORRUPTION: type = gCorruptionError; break;
    case KV_NO_MEMORY: type = PyExc_MemoryError; break;
    case KV_COMMIT_UNKNOWN: type = gCommitUnknownError; break;
    case KV_IO_ERROR: RaiseOSError(number, message, path);
  }
  PyErr_SetString(type, message.c_str());
  throw py::error_already_set();
}
