// The numpy functions the converters call, looked up once when the module loads (a lookup per call would
// cost more than a small insert).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

namespace numpy {

void Import();
pybind11::handle AsArray();
pybind11::handle AsContiguousArray();
// An array of Python objects of `shape`, made without a call into Python; its items are null until set.
pybind11::array Objects(const std::vector<pybind11::ssize_t>& shape);

}  // namespace numpy
