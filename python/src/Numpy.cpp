#include "Numpy.h"

namespace py = pybind11;

namespace numpy {
namespace {

// Held for the life of the process, as the imported numpy module itself is.
PyObject* gAsArray = nullptr;
PyObject* gAsContiguousArray = nullptr;
PyObject* gEmpty = nullptr;

}  // namespace

void Import() {
  py::module_ module = py::module_::import("numpy");
  gAsArray = py::object(module.attr("asarray")).release().ptr();
  gAsContiguousArray = py::object(module.attr("ascontiguousarray")).release().ptr();
  gEmpty = py::object(module.attr("empty")).release().ptr();
}

py::handle AsArray() { return gAsArray; }
py::handle AsContiguousArray() { return gAsContiguousArray; }
py::handle Empty() { return gEmpty; }

}  // namespace numpy
