#include "Numpy.h"

namespace py = pybind11;

namespace numpy {
namespace {

// Held for the life of the process, as the imported numpy module itself is.
PyObject* gAsArray = nullptr;
PyObject* gAsContiguousArray = nullptr;
PyObject* gObjectType = nullptr;  // the dtype of Python objects

}  // namespace

void Import() {
  py::module_ module = py::module_::import("numpy");
  gAsArray = py::object(module.attr("asarray")).release().ptr();
  gAsContiguousArray = py::object(module.attr("ascontiguousarray")).release().ptr();
  gObjectType = py::dtype("O").release().ptr();
}

py::handle AsArray() { return gAsArray; }
py::handle AsContiguousArray() { return gAsContiguousArray; }
py::array Objects(const std::vector<py::ssize_t>& shape) {
  return py::array(py::reinterpret_borrow<py::dtype>(gObjectType), shape);
}

}  // namespace numpy
