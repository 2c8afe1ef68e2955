// The Python Builder: a bulk build whose points come in one call after another (kelvara.builder), over the
// index API's streaming builder. Adds and the finish run without the GIL, one at a time under the lock.
// A builder neither finished nor aborted is aborted when it goes: the file stays as it was.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <string>

#include "cPointConverter.h"
#include "kelvara_index.h"

class cStreamBuilder {
 public:
  static std::unique_ptr<cStreamBuilder> Open(pybind11::handle path, pybind11::handle bits, pybind11::handle nodeSize,
                                              double fill, pybind11::handle memoryBytes, bool overwrite,
                                              pybind11::handle threads);
  cStreamBuilder(const cStreamBuilder&) = delete;
  cStreamBuilder& operator=(const cStreamBuilder&) = delete;
  ~cStreamBuilder();

  void Add(pybind11::handle points, pybind11::handle values);
  uint64_t Count();
  // Sorts, packs and writes the tree, then puts it in the file's place.
  void Finish();
  void Abort();
  bool Done();
  const std::vector<uint32_t>& Bits() const { return mPoints.Bits(); }

 private:
  cStreamBuilder(kv_builder* builder, std::string path, std::vector<uint32_t> bits);
  // The builder, taken from this object: ValueError when finished or aborted.
  kv_builder* Take();

  kv_builder* mBuilder;  // null once finished or aborted; read and written under mLock only
  std::string mPath;
  cPointConverter mPoints;
  std::mutex mLock;
};
