// Kelvara's bulk build for the benchmark: the points of a run go into one build as they come, and the
// packed tree file is written when the run's index closes. Failures throw BenchError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kelvara.h"

class cBulkBuilder;

class KelvaraBulkBuild {
 public:
  KelvaraBulkBuild();
  ~KelvaraBulkBuild();

  // A build of `path` with the space and node sizes of `header`; `fill` in (0, 1], `memoryBytes` the sort's
  // budget, `threads` the sorts' threads.
  void Open(const std::string& path, kelvara_header* header, double fill, uint64_t memoryBytes, uint32_t threads);
  void Add(const uint64_t* point, int32_t value);
  void Finish();
  // Sorted runs the last build spilled.
  uint64_t SpillCount() const;

 private:
  std::unique_ptr<cBulkBuilder> mBuilder;
};
