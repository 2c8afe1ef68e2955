// The module kelvara._kelvara: the Tree class, its makers and the exceptions.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "Build.h"
#include "Docstrings.h"
#include "Errors.h"
#include "Numpy.h"
#include "cStreamBuilder.h"
#include "cTree.h"
#ifdef KELVARA_PYTHON_FAULT_HOOKS
#include "testing/FaultHooks.h"
#endif

namespace py = pybind11;
using namespace pybind11::literals;

// Runs when the module is imported. The numpy functions and the exception types are set up before
// anything is bound, as the converters and Check reach them through globals. An exception thrown
// here makes the import fail.
PYBIND11_MODULE(_kelvara, module) {
  // The docstrings open with signatures in Python's terms; pybind11's would show C++ types.
  py::options options;
  // Holds while `options` lives, to the end of this function, and so covers every def below. A
  // function bound here without a signature in its text would show none in help().
  options.disable_function_signatures();
  module.doc() = docs::kModule;
  numpy::Import();
  RegisterErrors(module);
  // 16 << 20 is 16777216 bytes, the default for both create and open.
  const py::int_ defaultCache(16 << 20);
  // 512 << 20 is 536870912 bytes, shared by build and builder.
  const py::int_ defaultSortMemory(512 << 20);

  // The chain ends by setting __module__, so that the type shows as kelvara.Tree although it is
  // made in _kelvara. __enter__ hands back the same Python object, which keeps one owner of the
  // open file. __exit__ closes on every way out and returns None, so an exception from the block
  // goes on.
  py::class_<cTree>(module, "Tree", docs::kTree)
      .def_property_readonly("bits", &cTree::Bits, "Bit width of every dimension, as a list.")
      .def_property_readonly("dims", &cTree::Dims, "Number of dimensions.")
      .def_property_readonly("path", &cTree::Path, "The tree file's path.")
      .def_property_readonly("readonly", &cTree::ReadOnly, "Whether the tree was opened read-only.")
      .def_property_readonly("closed", &cTree::Closed, "Whether the tree has been closed.")
      .def_property_readonly("bounds", &cTree::Bounds, docs::kBounds)
      .def("__len__", &cTree::Size, "__len__() -> int\n\nThe number of points stored.")
      .def("insert", &cTree::Insert, docs::kInsert, "points"_a, "values"_a)
      .def("find", &cTree::Find, docs::kFind, "point"_a)
      .def("query", &cTree::Query, docs::kQuery, "low"_a, "high"_a, "points"_a = false)
      .def("count", &cTree::Count, docs::kCount, "low"_a, "high"_a)
      .def("query_many", &cTree::QueryMany, docs::kQueryMany, "lows"_a, "highs"_a, "points"_a = false)
      .def("nearest", &cTree::Nearest, docs::kNearest, "point"_a, "k"_a = 1, "max_distance"_a = py::none(),
           "metric"_a = "l2", "ties"_a = false)
      .def("nearest_many", &cTree::NearestMany, docs::kNearestMany, "points"_a, "k"_a = 1,
           "max_distance"_a = py::none(), "metric"_a = "l2", "ties"_a = false)
      .def("delete", &cTree::Delete, docs::kDelete, "point"_a, "value"_a)
      .def("delete_box", &cTree::DeleteBox, docs::kDeleteBox, "low"_a, "high"_a)
      .def("check", &cTree::CheckTree, docs::kCheck)
      .def("flush", &cTree::Flush, docs::kFlush)
      .def("close", &cTree::Close, docs::kClose)
      .def("stats", &cTree::Stats, docs::kStats)
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](cTree& tree, py::args) { tree.Close(); })
      .def("__repr__", &cTree::Repr)
      .attr("__module__") = "kelvara";

  // Names and defaults must match the first line of kCreate, which is what help() shows.
  module.def("create", &cTree::Create, docs::kCreate, "path"_a, "bits"_a, "node_size"_a = 0,
             "cache_bytes"_a = defaultCache, "overwrite"_a = false);
  // The None for threads is passed on as it is, so that it stays distinct from a number.
  module.def("open", &cTree::Open, docs::kOpen, "path"_a, "readonly"_a = false, "cache_bytes"_a = defaultCache,
             "threads"_a = py::none(), "readers_only"_a = false, "map_bytes"_a = 0);
  module.def("build", &Build, docs::kBuild, "path"_a, "points"_a, "values"_a, "bits"_a, "node_size"_a = 0,
             "fill"_a = 1.0, "memory_bytes"_a = defaultSortMemory, "overwrite"_a = false, "threads"_a = py::none());

  // Has no init, so Python code cannot construct a Builder directly; it comes from builder()
  // below, as a Tree comes from create or open.
  py::class_<cStreamBuilder>(module, "Builder", docs::kBuilder)
      .def_property_readonly("bits", &cStreamBuilder::Bits, "Bit width of every dimension, as a list.")
      .def_property_readonly("done", &cStreamBuilder::Done, "Whether the build was finished or aborted.")
      .def("__len__", &cStreamBuilder::Count, "__len__() -> int\n\nThe number of points added so far.")
      .def("add", &cStreamBuilder::Add, docs::kBuilderAdd, "points"_a, "values"_a)
      .def("finish", &cStreamBuilder::Finish, docs::kBuilderFinish)
      .def("abort", &cStreamBuilder::Abort, docs::kBuilderAbort)
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__",
           [](cStreamBuilder& builder, py::object type, py::object, py::object) {
             // The block may have called finish or abort itself; a second finish must not follow.
             if (builder.Done()) return;
             // Python passes None as the type when the block ended without an exception.
             if (type.is_none()) {
               // A failure here leaves the with statement as an exception, so a build that did not
               // succeed is not mistaken for one that did.
               builder.Finish();
             } else {
               // Nothing is returned, so the exception that ended the block goes on to the caller.
               builder.Abort();
             }
           })
      .attr("__module__") = "kelvara";
  // Takes build's options with the same defaults, as kBuilderOpen says.
  module.def("builder", &cStreamBuilder::Open, docs::kBuilderOpen, "path"_a, "bits"_a, "node_size"_a = 0,
             "fill"_a = 1.0, "memory_bytes"_a = defaultSortMemory, "overwrite"_a = false, "threads"_a = py::none());
  module.attr("__version__") = KELVARA_VERSION;
#ifdef KELVARA_PYTHON_FAULT_HOOKS
  // Guarded by the same macro as the include at the top; without it the module has no trace of the
  // hooks.
  RegisterFaultHooks(module);
#endif
}
