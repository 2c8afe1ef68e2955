// The 32-bit signed values that points carry, between Python and the index API.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

// `count` values from an int (given to every point) or an array of shape (count,) of any integer type.
// TypeError or ValueError naming `argument` for anything else, or a value outside 32 bits.
std::vector<int32_t> ReadValues(pybind11::handle values, size_t count, const char* argument);
// One value, from an int.
int32_t ReadValue(pybind11::handle value, const char* argument);
pybind11::array_t<int32_t> WriteValues(const int32_t* values, size_t count);
