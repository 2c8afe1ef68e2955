/*
 * Copies the native batch results into fresh numpy arrays, sizing each from the counts the results
 * object reports. Points go through the converter of the space, which picks their form, while
 * distances pick theirs from their own byte length. The readers leave mResults as it is, so they
 * can be called in whatever order suits.
 */
#include "cOwnedResults.h"

#include "Numpy.h"
#include "Values.h"

namespace py = pybind11;

py::array_t<int32_t> cOwnedResults::Values() const {
  return WriteValues(kv_results_values(mResults), kv_results_count(mResults));
}

py::array_t<int64_t> cOwnedResults::Offsets() const {
  const size_t boxes = kv_results_box_count(mResults);
  py::array_t<int64_t> offsets(static_cast<py::ssize_t>(boxes + 1));
  const uint64_t* ends = kv_results_offsets(mResults);
  // The loop runs to i == boxes inclusive: three boxes give four offsets, and zero boxes still
  // give one.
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
      // The cast comes before the shift because a plain int cannot be shifted by up to 56 bits.
      // Bytes 01 02 give 1 + 2 × 256 = 513.
      for (size_t b = 0; b < length; ++b) word |= static_cast<uint64_t>(distances[i * length + b]) << (8 * b);
      words.mutable_data()[i] = word;
    }
    return std::move(words);
  }
  py::array objects = numpy::Objects({static_cast<py::ssize_t>(count)});
  PyObject** items = static_cast<PyObject**>(objects.mutable_data());
  for (size_t i = 0; i < count; ++i) {
    py::object value = cPointConverter::IntOf(distances + i * length, length);
    // The new int exists before the old reference is dropped, so a failure in IntOf leaves the
    // slot valid; release() then hands ownership to the array.
    Py_XDECREF(items[i]);
    items[i] = value.release().ptr();
  }
  return std::move(objects);
}
