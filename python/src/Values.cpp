/*
 * Converts the values of points between Python and 32-bit signed integers, checking the range
 * before narrowing. ReadValues accepts one integer for all points or one per point: scalars and
 * Python objects go through ReadValue one at a time, numpy integer arrays take a plain copy or a
 * widened, checked one. WriteValues goes the other way with a copy.
 */
#include "Values.h"

#include <cstring>
#include <limits>
#include <string>

#include "Numpy.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// Takes 64 bits so that an outsider is seen before the cast: 2147483648 is refused, -2147483648
// passes.
void CheckRange(int64_t value, const char* argument) {
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw py::value_error(std::string(argument) + ": " + std::to_string(value) + " does not fit in 32 bits");
}

}  // namespace

int32_t ReadValue(py::handle value, const char* argument) {
  // A bool and a one-element integer array also offer __index__, so both are turned away by name;
  // numpy integer scalars pass.
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()) || py::isinstance<py::array>(value)) {
    throw py::type_error(std::string(argument) + " must be an integer, not " +
                         std::string(Py_TYPE(value.ptr())->tp_name));
  }
  py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  // A null result means __index__ raised, and that exception is passed on.
  if (!number) throw py::error_already_set();
  int overflow = 0;
  const long long word = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  // Has to come before the range check: on overflow the word is -1, which would pass as a valid
  // value.
  if (overflow != 0)
    throw py::value_error(std::string(argument) + ": " + py::str(number).cast<std::string>() + " does not fit in 32 bits");
  CheckRange(word, argument);
  return static_cast<int32_t>(word);
}

std::vector<int32_t> ReadValues(py::handle values, size_t count, const char* argument) {
  if (!py::isinstance<py::array>(values) && PyIndex_Check(values.ptr()) && !PyBool_Check(values.ptr()))
    return std::vector<int32_t>(count, ReadValue(values, argument));
  py::array array;
  try {
    // The object dtype keeps each item as given, so ReadValue can refuse the True in [1, True] or
    // the 2.5 in [1, 2.5] instead of numpy converting it.
    array = py::isinstance<py::array>(values) ? py::reinterpret_borrow<py::array>(values)
                                              : py::array(numpy::AsArray()(values, "dtype"_a = "object"));
  } catch (py::error_already_set& failure) {
    // Other exceptions pass through unchanged.
    if (!failure.matches(PyExc_ValueError)) throw;
    throw py::value_error(std::string(argument) + ": not a flat array of values");
  }
  // A zero-dimensional array counts as a scalar; item() unwraps it, since ReadValue refuses
  // arrays.
  if (array.ndim() == 0) return std::vector<int32_t>(count, ReadValue(array.attr("item")(), argument));
  if (array.ndim() != 1 || static_cast<size_t>(array.shape(0)) != count) {
    throw py::value_error(std::string(argument) + ": expected " + std::to_string(count) +
                          " values (one per point), got shape " + py::str(array.attr("shape")).cast<std::string>());
  }
  std::vector<int32_t> out(count);
  // Returns before the dtype is looked at, because an empty list or np.array([]) does not have an
  // integer type.
  if (count == 0) return out;
  const char kind = array.dtype().kind();
  if (kind == 'O') {
    for (size_t i = 0; i < count; ++i) out[i] = ReadValue(array[py::int_(i)], argument);
    return out;
  }
  if (kind != 'i' && kind != 'u') {
    throw py::type_error(std::string(argument) + " must hold integers, not " +
                         py::str(array.dtype()).cast<std::string>());
  }
  // The bytes can be copied as they are only when width, byte order and layout all match; a slice
  // with a step, for example, takes the widening path below.
  if (kind == 'i' && array.itemsize() == 4 && array.dtype().attr("isnative").cast<bool>() &&
      (array.flags() & py::array::c_style)) {
    std::memcpy(out.data(), array.data(), count * sizeof(int32_t));
    return out;
  }
  // Range checks on the widest type of the array's sign, then one copy.
  if (kind == 'u') {
    // Unsigned input is widened as unsigned: 2^63 read as int64 would turn negative and be
    // reported wrongly.
    auto wide = py::array_t<uint64_t, py::array::c_style | py::array::forcecast>::ensure(array);
    for (size_t i = 0; i < count; ++i) {
      if (wide.data()[i] > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        throw py::value_error(std::string(argument) + ": " + std::to_string(wide.data()[i]) + " does not fit in 32 bits");
      out[i] = static_cast<int32_t>(wide.data()[i]);
    }
    return out;
  }
  // Signed types of up to 64 bits widen without loss, so the check sees the true value.
  auto wide = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(array);
  for (size_t i = 0; i < count; ++i) {
    CheckRange(wide.data()[i], argument);
    out[i] = static_cast<int32_t>(wide.data()[i]);
  }
  return out;
}

py::array_t<int32_t> WriteValues(const int32_t* values, size_t count) {
  py::array_t<int32_t> array(static_cast<py::ssize_t>(count));
  // Skipped for no values, when the pointer may be null.
  if (count > 0) std::memcpy(array.mutable_data(), values, count * sizeof(int32_t));
  return array;
}
