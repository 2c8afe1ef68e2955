// The numpy functions the converters call, looked up once when the module loads (a lookup per call would
// cost more than a small insert).
#pragma once

#include <pybind11/pybind11.h>

namespace numpy {

void Import();
pybind11::handle AsArray();
pybind11::handle AsContiguousArray();
pybind11::handle Empty();

}  // namespace numpy
