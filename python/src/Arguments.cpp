/*
 * Turns Python arguments into the plain C++ values an index call takes, raising TypeError for a
 * wrong kind of object and ValueError for a number out of range. ReadCount does the integer checks
 * for ReadBits and ReadThreads too, and the argument name passed to it opens its messages.
 * ReadUnsignedBytes repeats those checks but sets no upper limit.
 */
#include "Arguments.h"

#include <algorithm>

namespace py = pybind11;

uint64_t ReadCount(py::handle number, const char* argument, uint64_t largest) {
  // bool is a subclass of int and would pass the index check, so it is refused by name; floats
  // fail the index check.
  if (PyBool_Check(number.ptr()) || !PyIndex_Check(number.ptr())) {
    throw py::type_error(std::string(argument) + " must be an integer, not " +
                         std::string(Py_TYPE(number.ptr())->tp_name));
  }
  py::int_ value = py::reinterpret_steal<py::int_>(PyNumber_Index(number.ptr()));
  if (!value) throw py::error_already_set();
  const std::string text = py::str(value).cast<std::string>();
  // Must precede the conversion below, which also fails on negatives and would report them as too
  // large.
  if (value < py::int_(0)) throw py::value_error(std::string(argument) + ": " + text + " is negative");
  const unsigned long long word = PyLong_AsUnsignedLongLong(value.ptr());
  if (PyErr_Occurred() || word > largest) {
    // Past 64 bits the conversion leaves an OverflowError pending; it is cleared so that only the
    // ValueError reaches Python.
    PyErr_Clear();
    throw py::value_error(std::string(argument) + ": " + text + " is larger than " + std::to_string(largest));
  }
  return word;
}

std::string ReadUnsignedBytes(py::handle number, const char* argument) {
  if (PyBool_Check(number.ptr()) || !PyIndex_Check(number.ptr())) {
    throw py::type_error(std::string(argument) + " must be an integer, not " +
                         std::string(Py_TYPE(number.ptr())->tp_name));
  }
  py::int_ value = py::reinterpret_steal<py::int_>(PyNumber_Index(number.ptr()));
  if (!value) throw py::error_already_set();
  if (value < py::int_(0))
    throw py::value_error(std::string(argument) + ": " + py::str(value).cast<std::string>() + " is negative");
  // Rounds up to whole bytes: 300 has 9 bits, so 2 bytes, 2C 01. Zero has 0 bits and still gets
  // one byte.
  const size_t length = std::max<size_t>(1, (value.attr("bit_length")().cast<size_t>() + 7) / 8);
  return value.attr("to_bytes")(length, "little").cast<std::string>();
}

std::vector<uint32_t> ReadBits(py::handle bits) {
  if (!PySequence_Check(bits.ptr()) || PyUnicode_Check(bits.ptr()) || PyBytes_Check(bits.ptr()))
    throw py::type_error("bits must be a sequence of integers, one width per dimension");
  py::sequence widths = py::reinterpret_borrow<py::sequence>(bits);
  if (widths.size() == 0) throw py::value_error("bits: a space needs at least one dimension");
  std::vector<uint32_t> out;
  for (size_t i = 0; i < widths.size(); ++i) {
    const std::string argument = "bits[" + std::to_string(i) + "]";
    const uint64_t width = ReadCount(widths[i], argument.c_str(), UINT32_MAX);
    if (width == 0) throw py::value_error(argument + ": a dimension needs at least one bit");
    out.push_back(static_cast<uint32_t>(width));
  }
  return out;
}

uint32_t ReadThreads(py::handle threads) {
  // None becomes 0, the value cOptions reads as one per hardware thread; an explicit 0 is refused.
  if (threads.is_none()) return 0;
  const uint64_t count = ReadCount(threads, "threads", UINT32_MAX);
  if (count == 0) throw py::value_error("threads: 0; at least 1, or None for one per hardware thread");
  return static_cast<uint32_t>(count);
}

std::string ReadPath(py::handle path) {
  py::object fsPath = py::module_::import("os").attr("fsencode");
  try {
    return fsPath(path).cast<std::string>();
  } catch (py::error_already_set& failure) {
    // Other failures, such as an encoding error, pass through unchanged.
    if (!failure.matches(PyExc_TypeError)) throw;
    throw py::type_error("path must be a str or an os.PathLike, not " + std::string(Py_TYPE(path.ptr())->tp_name));
  }
}
