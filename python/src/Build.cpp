/*
 * Turns the Python arguments of a build into a finished tree file. Path, widths, points and values
 * are first read into C++ memory, then the options are checked and set, and the index API runs
 * over those buffers without the GIL. The status it returns becomes an exception once the GIL is
 * held again.
 */
#include "Build.h"

#include <string>
#include <vector>

#include "Arguments.h"
#include "Errors.h"
#include "Values.h"
#include "cPointConverter.h"

namespace py = pybind11;

void SetBuildOptions(const cOwnedOptions& options, py::handle nodeSize, double fill, py::handle memoryBytes,
                     bool overwrite, py::handle threads) {
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // as well.
  if (!(fill > 0 && fill <= 1)) {
    throw py::value_error("fill: " + py::str(py::float_(fill)).cast<std::string>() + " is not above 0 and at most 1");
  }
  kv_options_set_node_size(options.Get(), static_cast<uint32_t>(ReadCount(nodeSize, "node_size", UINT32_MAX)));
  kv_options_set_fill(options.Get(), fill);
  kv_options_set_sort_memory(options.Get(), ReadCount(memoryBytes, "memory_bytes", UINT64_MAX));
  kv_options_set_overwrite(options.Get(), overwrite);
  kv_options_set_build_threads(options.Get(), ReadThreads(threads));
}

void Build(py::handle path, py::handle points, py::handle values, py::handle bits, py::handle nodeSize, double fill,
           py::handle memoryBytes, bool overwrite, py::handle threads) {
  const std::string file = ReadPath(path);
  const cPointConverter converter(ReadBits(bits));
  const cPointBuffer given = converter.Read(points, "points");
  const std::vector<int32_t> numbers = ReadValues(values, given.mCount, "values");
  cOwnedOptions options;
  SetBuildOptions(options, nodeSize, fill, memoryBytes, overwrite, threads);
  const std::vector<uint32_t>& widths = converter.Bits();
  kv_status* status;
  {
    // Nothing in this block may touch a Python object; the call reads C++ buffers alone. The block
    // closes before Check, which needs the GIL to raise.
    py::gil_scoped_release release;
    status = converter.IsWide()
                 ? kv_build_bytes(file.c_str(), converter.Dims(), widths.data(), given.mCount, given.mBytes.data(),
                                  numbers.data(), options.Get())
                 : kv_build(file.c_str(), converter.Dims(), widths.data(), given.mCount, given.mWords.data(),
                            numbers.data(), options.Get());
  }
  Check(status, file);
}
