// Moves points between Python and the index API's forms for one space. In: numpy arrays of any integer
// type, nested lists, object arrays of Python ints; out: uint64 arrays, or object arrays of Python ints when
// a coordinate is wider than 64 bits (exact at any width). Bad input raises TypeError or ValueError naming
// the argument; nothing here touches a tree, so the GIL stays held.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "cPointBuffer.h"

class cPointConverter {
 public:
  explicit cPointConverter(std::vector<uint32_t> bits);

  uint32_t Dims() const { return static_cast<uint32_t>(mBits.size()); }
  const std::vector<uint32_t>& Bits() const { return mBits; }
  // The byte form serves the space: some coordinate is wider than 64 bits.
  bool IsWide() const { return mWide; }
  size_t PointBytes() const { return mPointBytes; }

  // One point of shape (d,) or points of shape (n, d). With `onlyOne` a (n, d) array is refused.
  cPointBuffer Read(pybind11::handle points, const char* argument, bool onlyOne = false) const;
  // Points from the API's form: shape (count, d), or (d,) for a single point.
  pybind11::object WriteWords(const uint64_t* words, size_t count, bool single) const;
  pybind11::object WriteBytes(const uint8_t* bytes, size_t count, bool single) const;
  // From whichever form the buffer holds.
  pybind11::object Write(const cPointBuffer& points) const;
  // The non-negative integer of `length` bytes at `bytes`, least significant first, as a Python int.
  static pybind11::object IntOf(const uint8_t* bytes, size_t length);

 private:
  // The fast path of one point given as a list or tuple of ints that fit in 64 bits; false, with `out`
  // untouched, for anything else.
  bool ReadIntSequence(pybind11::handle points, const char* argument, cPointBuffer& out) const;
  void Allocate(cPointBuffer& out) const;
  void CheckShape(const pybind11::array& array, const char* argument, bool onlyOne, cPointBuffer& out) const;
  // Points of an integer array of element type T, C-contiguous and in native byte order.
  template <class T>
  void ReadTyped(const pybind11::array& array, const char* argument, cPointBuffer& out) const;
  void ReadIntegerArray(const pybind11::array& array, const char* argument, cPointBuffer& out) const;
  void ReadObjectArray(const pybind11::array& array, const char* argument, cPointBuffer& out) const;
  // Stores coordinate `c` of point `p` from a non-negative value that fits in 64 bits.
  void StoreWord(uint64_t value, size_t p, uint32_t c, const char* argument, cPointBuffer& out) const;

  std::vector<uint32_t> mBits;
  std::vector<size_t> mOffsets;  // byte form: where each coordinate starts within a point
  size_t mPointBytes;            // byte form: length of one point
  bool mWide;
};
