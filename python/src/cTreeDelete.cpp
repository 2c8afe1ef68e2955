// Tree.delete and Tree.delete_box.
#include "Values.h"
#include "cTree.h"

namespace py = pybind11;

// All Python arguments are turned into plain buffers before Run, because the lambda works without
// the GIL. The whole loop runs under one hold of the shared lock, so close waits for the last
// point.
uint64_t cTree::Delete(py::handle points, py::handle values) {
  const cPointBuffer given = mPoints.Read(points, "point");
  const std::vector<int32_t> numbers = ReadValues(values, given.mCount, "value");
  const bool wide = mPoints.IsWide();
  uint64_t removed = 0;
  Run([&](kv_index* index) -> kv_status* {
    for (size_t i = 0; i < given.mCount; ++i) {
      uint64_t gone = 0;
      // Points lie end to end in one flat buffer: with two dimensions in the word form, point 3
      // starts at word 6.
      kv_status* status = wide ? kv_delete_bytes(index, &given.mBytes[i * mPoints.PointBytes()], numbers[i], &gone)
                               : kv_delete(index, &given.mWords[i * Dims()], numbers[i], &gone);
      removed += gone;
      // The first failing status ends the loop, and Run raises it, so no count is returned then.
      if (status != nullptr) return status;
    }
    return nullptr;
  });
  return removed;
}

uint64_t cTree::DeleteBox(py::handle low, py::handle high) {
  const cPointBuffer from = mPoints.Read(low, "low", true);
  const cPointBuffer to = mPoints.Read(high, "high", true);
  uint64_t removed = 0;
  Run([&](kv_index* index) {
    return mPoints.IsWide() ? kv_delete_box_bytes(index, from.mBytes.data(), to.mBytes.data(), &removed)
                            : kv_delete_box(index, from.mWords.data(), to.mWords.data(), &removed);
  });
  return removed;
}
