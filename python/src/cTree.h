// The Python Tree: one open index of the index API and the converter of its space. Every call that reads or
// writes the tree runs without the GIL; a shared lock keeps close (which takes it alone) from releasing the
// index under a call on another thread. The index itself runs the calls on it one at a time.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Errors.h"
#include "cPointConverter.h"
#include "kelvara_index.h"

class cTree {
 public:
  static std::unique_ptr<cTree> Create(pybind11::handle path, pybind11::handle bits, pybind11::handle nodeSize,
                                       pybind11::handle cacheBytes, bool overwrite);
  // `threads` None is the API's default. `readersOnly` keeps writers out of a read-only open; `mapBytes` is
  // the length of the file's view a read-only open reads its cache misses from (0: none).
  static std::unique_ptr<cTree> Open(pybind11::handle path, bool readOnly, pybind11::handle cacheBytes,
                                     pybind11::handle threads, bool readersOnly, pybind11::handle mapBytes);
  cTree(const cTree&) = delete;
  cTree& operator=(const cTree&) = delete;
  // Closes an open index, committing it; a failure there has no one to hear it.
  ~cTree();

  const std::vector<uint32_t>& Bits() const { return mPoints.Bits(); }
  uint32_t Dims() const { return mPoints.Dims(); }
  const std::string& Path() const { return mPath; }
  uint64_t Size();
  bool ReadOnly();
  bool Closed();
  pybind11::dict Stats();
  // (low, high) corners of the smallest box holding every point, or None for an empty tree; from the
  // root's entries, one node read.
  pybind11::object Bounds();

  void Insert(pybind11::handle points, pybind11::handle values);
  pybind11::array_t<int32_t> Find(pybind11::handle point);
  pybind11::object Query(pybind11::handle low, pybind11::handle high, bool withPoints);
  uint64_t Count(pybind11::handle low, pybind11::handle high);
  pybind11::tuple QueryMany(pybind11::handle lows, pybind11::handle highs, bool withPoints);
  // The nearest points to one point: (values, distances, points); to each of many: (values, distances,
  // offsets). `k` None is no limit; `maxDistance` None is none.
  pybind11::tuple Nearest(pybind11::handle point, pybind11::handle k, pybind11::handle maxDistance,
                          const std::string& metric, bool ties);
  pybind11::tuple NearestMany(pybind11::handle points, pybind11::handle k, pybind11::handle maxDistance,
                              const std::string& metric, bool ties);
  // Removes every stored copy of each point that carries its value; one point or an array of them.
  uint64_t Delete(pybind11::handle points, pybind11::handle values);
  uint64_t DeleteBox(pybind11::handle low, pybind11::handle high);
  // What the tree checker found, one problem a string; empty for a sound tree.
  pybind11::list CheckTree();
  void Flush();
  void Close();
  std::string Repr();

 private:
  cTree(kv_index* index, std::string path);

  // Runs `call(index)`, which answers a status, without the GIL and under the shared lock, then raises the
  // status. ValueError when the tree is closed.
  template <class Call>
  void Run(Call call);
  // The (values) or (points, values) of a collected query.
  pybind11::object Answer(const struct cResultCollector& collected, bool withPoints) const;

  kv_index* mIndex;  // null once closed; read and written under mLock only
  std::string mPath;
  cPointConverter mPoints;
  std::shared_mutex mLock;
};

template <class Call>
void cTree::Run(Call call) {
  kv_status* status = nullptr;
  bool closed = false;
  {
    pybind11::gil_scoped_release release;
    std::shared_lock<std::shared_mutex> lock(mLock);
    closed = mIndex == nullptr;
    if (!closed) status = call(mIndex);
  }
  if (closed) throw pybind11::value_error("the tree is closed");
  Check(status, mPath);
}
