// A results object of the index API (batch box queries, nearest neighbours), owned, and read into numpy:
// values, offsets, points in the form of the space, distances as uint64 or as Python ints when they may
// pass 64 bits.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "cPointConverter.h"
#include "kelvara_index.h"

class cOwnedResults {
 public:
  cOwnedResults() = default;
  cOwnedResults(const cOwnedResults&) = delete;
  cOwnedResults& operator=(const cOwnedResults&) = delete;
  ~cOwnedResults() { kv_results_free(mResults); }

  // Where a call puts its results; any held before are released.
  kv_results** Slot() {
    kv_results_free(mResults);
    mResults = nullptr;
    return &mResults;
  }

  pybind11::array_t<int32_t> Values() const;
  // int64, one more than the boxes or query points.
  pybind11::array_t<int64_t> Offsets() const;
  pybind11::object Points(const cPointConverter& points) const;
  pybind11::object Distances() const;

 private:
  kv_results* mResults = nullptr;
};
