#include "cOwnedResults.h"

#include "Numpy.h"
#include "Values.h"

namespace py = pybind11;
using namespace pybind11::literals;

py::array_t<int32_t> cOwnedResults::Values() const {
  return WriteValues(kv_results_values(mResults), kv_results_count(mResults));
}

py::array_t<int64_t> cOwnedResults::Offsets() const {
  const size_t boxes = kv_results_box_count(mResults);
  py::array_t<int64_t> offsets(static_cast<py::ssize_t>(boxes + 1));
  const uint64_t* ends = kv_results_offsets(mResults);
  for (size_t i = 0; i <= boxes; ++i) offsets.mutable_data()[i] = static_cast<int64_t>(ends[i]);
  return offsets;
}

py::object cOwnedResults::Points(const cPointConverter& points) const {
  const size_t count = kv_results_count(mResults);
  return points.IsWide() ? points.WriteBytes(kv_results_point_bytes(mResults), count, false)
                         : points.WriteWords(kv_results_points(mResults), count, false);
}

py::object cOwnedResults::Distances() const {
  const size_t count = kv_results_count(mResults);
  const size_t length = kv_results_distance_bytes(mResults);
  const uint8_t* distances = kv_results_distances(mResults);
  if (length <= 8) {
    py::array_t<uint64_t> words(static_cast<py::ssize_t>(count));
    for (size_t i = 0; i < count; ++i) {
      uint64_t word = 0;
      for (size_t b = 0; b < length; ++b) word |= static_cast<uint64_t>(distances[i * length + b]) << (8 * b);
      words.mutable_data()[i] = word;
    }
    return std::move(words);
  }
  py::array objects = numpy::Empty()(count, "dtype"_a = "object");
  PyObject** items = static_cast<PyObject**>(objects.mutable_data());
  py::object fromBytes = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyLong_Type)).attr("from_bytes");
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* distance = distances + i * length;
    // Nearly every distance fits in 64 bits, whose int is made at once; from_bytes costs ten times more.
    bool wide = false;
    for (size_t b = 8; b < length; ++b) wide = wide || distance[b] != 0;
    py::object value;
    if (wide) {
      value = fromBytes(py::bytes(reinterpret_cast<const char*>(distance), length), "little");
    } else {
      uint64_t word = 0;
      for (size_t b = 0; b < 8; ++b) word |= static_cast<uint64_t>(distance[b]) << (8 * b);
      value = py::reinterpret_steal<py::object>(PyLong_FromUnsignedLongLong(word));
      if (!value) throw py::error_already_set();
    }
    Py_XDECREF(items[i]);
    items[i] = value.release().ptr();
  }
  return std::move(objects);
}
