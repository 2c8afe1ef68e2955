/*
 * Turns Python points into the word or byte buffers of the index API and back, checking each
 * coordinate against the bit width of its dimension. Read tries a fast path for one plain point,
 * then goes through a numpy array: shape, element type, allocation, layout, and last a reader for
 * integers or for objects. Values that fit in 64 bits end in StoreWord, which hides the choice of
 * form; wider ones are copied as bytes. Writing runs the other way, with IntOf making the Python
 * ints of the byte form.
 */
#include "cPointConverter.h"

#include <cstring>
#include <string>

#include "Numpy.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// Spells a shape as Python does, with the trailing comma of a one-element tuple: (3,) but (2, 3).
std::string ShapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < array.ndim(); ++i) text += (i ? ", " : "") + std::to_string(array.shape(i));
  return text + (array.ndim() == 1 ? ",)" : ")");
}

std::string Where(const char* argument, size_t point, uint32_t coordinate, bool single) {
  std::string where = std::string(argument) + ": coordinate " + std::to_string(coordinate);
  return single ? where : where + " of point " + std::to_string(point);
}

}  // namespace

// Each coordinate starts where the previous ones end, rounded up to whole bytes. Widths 10, 64 and
// 65 take 2, 8 and 9 bytes, giving offsets 0, 2 and 10 and a point of 19 bytes. The one width
// above 64 puts the whole space in the byte form.
cPointConverter::cPointConverter(std::vector<uint32_t> bits) : mBits(std::move(bits)), mPointBytes(0), mWide(false) {
  for (uint32_t width : mBits) {
    mOffsets.push_back(mPointBytes);
    mPointBytes += (width + 7) / 8;
    mWide = mWide || width > 64;
  }
}

cPointBuffer cPointConverter::Read(py::handle points, const char* argument, bool onlyOne) const {
  cPointBuffer out;
  if (ReadIntSequence(points, argument, out)) return out;
  py::array array;
  if (py::isinstance<py::array>(points)) {
    array = py::reinterpret_borrow<py::array>(points);
  } else {
    // As Python ints: numpy's own choice of type would turn a mix of ints below and above 2^63 into floats.
    try {
      array = numpy::AsArray()(points, "dtype"_a = "object");
    } catch (py::error_already_set& failure) {
      // Only a ValueError, as from ragged nesting, is reworded with the argument's name; other
      // exceptions pass through unchanged.
      if (!failure.matches(PyExc_ValueError)) throw;
      throw py::value_error(std::string(argument) + ": not a point nor a rectangular array of points (" +
                            py::str(failure.value()).cast<std::string>() + ")");
    }
  }
  CheckShape(array, argument, onlyOne, out);
  const char kind = array.dtype().kind();
  // The element type matters only when there are elements: an empty numpy array is float64 by
  // default and still counts as zero points.
  if (out.mCount > 0 && kind != 'u' && kind != 'i' && kind != 'O') {
    throw py::type_error(std::string(argument) + " must hold unsigned integers, not " +
                         py::str(array.dtype()).cast<std::string>());
  }
  Allocate(out);
  if (out.mCount == 0) return out;
  // The readers take elements straight from memory, so foreign byte order must go first: a
  // big-endian uint16 holding 1 would read as 256 on a little-endian machine. astype keeps the
  // memory layout by default, hence the contiguity test after it.
  if (!array.dtype().attr("isnative").cast<bool>()) array = array.attr("astype")(array.dtype().attr("newbyteorder")("="));
  // A transposed or sliced array has gaps or another order, while the readers index it as p *
  // Dims() + c.
  if (!(array.flags() & py::array::c_style)) array = numpy::AsContiguousArray()(array);
  if (kind == 'O') {
    ReadObjectArray(array, argument, out);
  } else {
    ReadIntegerArray(array, argument, out);
  }
  return out;
}

// Looks at all items before storing any, so nested lists, floats and numpy scalars fall through to
// the general path. The exact type test also turns away bool, a subclass of int, which the general
// path then refuses by name.
bool cPointConverter::ReadIntSequence(py::handle points, const char* argument, cPointBuffer& out) const {
  PyObject* sequence = points.ptr();
  const bool isList = PyList_CheckExact(sequence);
  if (!isList && !PyTuple_CheckExact(sequence)) return false;
  if (Py_SIZE(sequence) != static_cast<Py_ssize_t>(Dims())) return false;
  PyObject** items = isList ? PySequence_Fast_ITEMS(sequence) : &PyTuple_GET_ITEM(sequence, 0);
  for (uint32_t c = 0; c < Dims(); ++c) {
    if (!PyLong_CheckExact(items[c])) return false;
  }
  out.mCount = 1;
  out.mSingle = true;
  Allocate(out);
  for (uint32_t c = 0; c < Dims(); ++c) {
    const uint64_t word = PyLong_AsUnsignedLongLong(items[c]);
    // The call signals failure through a pending OverflowError, as its return value alone could be
    // a valid number. The error must be cleared before the general path makes further Python
    // calls.
    if (PyErr_Occurred()) {
      // Negative or wider than 64 bits: the general path says which.
      PyErr_Clear();
      out = cPointBuffer();
      return false;
    }
    // A value that fits in 64 bits but not in its dimension raises here, without a second try on
    // the general path.
    StoreWord(word, 0, c, argument, out);
  }
  return true;
}

// The zero fill is needed in the byte form: StoreWord writes at most 8 bytes of a coordinate and
// relies on the rest being zero.
void cPointConverter::Allocate(cPointBuffer& out) const {
  if (mWide) {
    out.mBytes.assign(out.mCount * mPointBytes, 0);
  } else {
    out.mWords.assign(out.mCount * Dims(), 0);
  }
}

// Sets mCount and, for one point, mSingle, which later shapes the error texts and the output. With
// 3 dimensions, (3,) is one point, (2, 3) is two, and (0,), the shape of an empty list, is none.
// With onlyOne even (1, 3) is refused.
void cPointConverter::CheckShape(const py::array& array, const char* argument, bool onlyOne, cPointBuffer& out) const {
  const py::ssize_t dims = Dims();
  if (array.ndim() == 1 && array.shape(0) == dims) {
    out.mCount = 1;
    out.mSingle = true;
    return;
  }
  if (!onlyOne && ((array.ndim() == 2 && array.shape(1) == dims) || (array.ndim() == 1 && array.shape(0) == 0))) {
    out.mCount = static_cast<size_t>(array.shape(0));
    return;
  }
  const std::string d = std::to_string(dims);
  throw py::value_error(std::string(argument) + ": expected " + (onlyOne ? "" : "shape (n, " + d + ") or ") +
                        "one point of shape (" + d + ",) for a space of " + d + " dimensions, got shape " +
                        ShapeText(array));
}

template <class T>
void cPointConverter::ReadTyped(const py::array& array, const char* argument, cPointBuffer& out) const {
  const T* data = static_cast<const T*>(array.data());
  for (size_t p = 0; p < out.mCount; ++p) {
    for (uint32_t c = 0; c < Dims(); ++c) {
      const T value = data[p * Dims() + c];
      // The sign is tested before the cast in StoreWord's argument, which would turn -1 into 2^64
      // - 1 and report it as too wide instead of negative.
      if constexpr (std::is_signed_v<T>) {
        if (value < 0)
          throw py::value_error(Where(argument, p, c, out.mSingle) + " is negative (" + std::to_string(value) + ")");
      }
      StoreWord(static_cast<uint64_t>(value), p, c, argument, out);
    }
  }
}

// Chooses by element size and sign rather than by type name, so differently named C types of the
// same size share one reader.
void cPointConverter::ReadIntegerArray(const py::array& array, const char* argument, cPointBuffer& out) const {
  const bool isSigned = array.dtype().kind() == 'i';
  switch (array.itemsize()) {
    case 1: return isSigned ? ReadTyped<int8_t>(array, argument, out)
                            : ReadTyped<uint8_t>(array, argument, out);
    case 2: return isSigned ? ReadTyped<int16_t>(array, argument, out)
                            : ReadTyped<uint16_t>(array, argument, out);
    case 4: return isSigned ? ReadTyped<int32_t>(array, argument, out)
                            : ReadTyped<uint32_t>(array, argument, out);
    case 8: return isSigned ? ReadTyped<int64_t>(array, argument, out)
                            : ReadTyped<uint64_t>(array, argument, out);
    default:
      throw py::type_error(std::string(argument) + ": unsupported integer type " +
                           py::str(array.dtype()).cast<std::string>());
  }
}

void cPointConverter::ReadObjectArray(const py::array& array, const char* argument, cPointBuffer& out) const {
  PyObject* const* items = static_cast<PyObject* const*>(array.data());
  const py::int_ zero(0);
  for (size_t p = 0; p < out.mCount; ++p) {
    for (uint32_t c = 0; c < Dims(); ++c) {
      py::handle item = items[p * Dims() + c];
      // bool has __index__ too, so it is refused explicitly. Numpy integers pass through
      // __index__, whereas floats have none.
      if (PyBool_Check(item.ptr()) || !PyIndex_Check(item.ptr())) {
        throw py::type_error(Where(argument, p, c, out.mSingle) + " must be an integer, not " +
                             std::string(Py_TYPE(item.ptr())->tp_name));
      }
      py::int_ value = py::reinterpret_steal<py::int_>(PyNumber_Index(item.ptr()));
      if (!value) throw py::error_already_set();
      if (value < zero) {
        throw py::value_error(Where(argument, p, c, out.mSingle) + " is negative (" +
                              py::str(value).cast<std::string>() + ")");
      }
      // The value is known to be non-negative here, so an error can only mean that it needs more
      // than 64 bits.
      const uint64_t word = PyLong_AsUnsignedLongLong(value.ptr());
      if (!PyErr_Occurred()) {
        StoreWord(word, p, c, argument, out);
        continue;
      }
      PyErr_Clear();
      const uint32_t width = mBits[c];
      // Anything reaching this test has at least 65 bits, so a coordinate of 64 bits or fewer
      // always raises. That keeps the copy below to wide spaces, the ones where mBytes is
      // allocated.
      if (value.attr("bit_length")().cast<uint32_t>() > width) {
        throw py::value_error(Where(argument, p, c, out.mSingle) + " (" + py::str(value).cast<std::string>() +
                              ") is wider than its " + std::to_string(width) + " bits");
      }
      // Wider than 64 bits, and only a wide coordinate takes it, in the byte form.
      const size_t length = (width + 7) / 8;
      // to_bytes pads with zeros to the full length: 2^70 in an 80-bit coordinate gives 10 bytes,
      // all of them copied.
      py::bytes bytes = value.attr("to_bytes")(length, "little");
      std::memcpy(&out.mBytes[p * mPointBytes + mOffsets[c]], PyBytes_AsString(bytes.ptr()), length);
    }
  }
}

void cPointConverter::StoreWord(uint64_t value, size_t p, uint32_t c, const char* argument, cPointBuffer& out) const {
  const uint32_t width = mBits[c];
  // Shifting a 64-bit value by 64 or more is undefined, and at those widths every word fits
  // anyway. For width 10, 1023 >> 10 is 0 and passes, while 1024 >> 10 is 1 and raises.
  if (width < 64 && (value >> width) != 0) {
    throw py::value_error(Where(argument, p, c, out.mSingle) + " (" + std::to_string(value) +
                          ") is wider than its " + std::to_string(width) + " bits");
  }
  if (!mWide) {
    out.mWords[p * Dims() + c] = value;
    return;
  }
  uint8_t* at = &out.mBytes[p * mPointBytes + mOffsets[c]];
  // Capped at 8 because the value has no more bytes and a larger shift would be undefined. An
  // 80-bit coordinate gets its low 8 bytes here and keeps the 2 zero bytes from Allocate.
  const size_t length = std::min<size_t>((width + 7) / 8, 8);
  for (size_t i = 0; i < length; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// `single` goes with a count of 1: it drops the first axis of the shape but not the count from the
// copied length.
py::object cPointConverter::WriteWords(const uint64_t* words, size_t count, bool single) const {
  std::vector<py::ssize_t> shape = single ? std::vector<py::ssize_t>{Dims()}
                                          : std::vector<py::ssize_t>{static_cast<py::ssize_t>(count), Dims()};
  py::array_t<uint64_t> array(shape);
  // An empty vector may give a null pointer, which memcpy must not be passed even for zero bytes.
  if (count > 0) std::memcpy(array.mutable_data(), words, count * Dims() * sizeof(uint64_t));
  return std::move(array);
}

py::object cPointConverter::WriteBytes(const uint8_t* bytes, size_t count, bool single) const {
  py::array array = numpy::Objects(single ? std::vector<py::ssize_t>{Dims()}
                                          : std::vector<py::ssize_t>{static_cast<py::ssize_t>(count), Dims()});
  PyObject** items = static_cast<PyObject**>(array.mutable_data());
  for (size_t p = 0; p < count; ++p) {
    for (uint32_t c = 0; c < Dims(); ++c) {
      py::object value = IntOf(bytes + p * mPointBytes + mOffsets[c], (mBits[c] + 7) / 8);
      PyObject*& slot = items[p * Dims() + c];
      Py_XDECREF(slot);
      slot = value.release().ptr();
    }
  }
  return std::move(array);
}

py::object cPointConverter::IntOf(const uint8_t* bytes, size_t length) {
  // Nearly every number fits in 64 bits, whose int is made at once; from_bytes costs ten times more.
  bool wide = false;
  // Tests the bytes from the ninth on, so a 10-byte number whose top two bytes are zero still
  // takes the quick way.
  for (size_t b = 8; b < length; ++b) wide = wide || bytes[b] != 0;
  if (wide) {
    py::object fromBytes = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyLong_Type)).attr("from_bytes");
    return fromBytes(py::bytes(reinterpret_cast<const char*>(bytes), length), "little");
  }
  uint64_t word = 0;
  // Goes from the most significant byte down: bytes 01 02 give 2, then 2 << 8 | 1 = 513.
  for (size_t b = std::min<size_t>(length, 8); b-- > 0;) word = word << 8 | bytes[b];
  py::object value = py::reinterpret_steal<py::object>(PyLong_FromUnsignedLongLong(word));
  if (!value) throw py::error_already_set();
  return value;
}

py::object cPointConverter::Write(const cPointBuffer& points) const {
  return mWide ? WriteBytes(points.mBytes.data(), points.mCount, points.mSingle)
               : WriteWords(points.mWords.data(), points.mCount, points.mSingle);
}
