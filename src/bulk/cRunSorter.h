// The external part of a bulk build's sort: full work areas, each sorted, become runs in temporary files
// beside the target, and the runs merge back into one sorted sequence, in several passes when there are
// more of them than one merge reads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bulk/cCoordinateOrder.h"
#include "bulk/cRunFile.h"
#include "bulk/cRunMerger.h"
#include "bulk/cThreadTeam.h"
#include "bulk/cWorkArea.h"

class cRunSorter {
 public:
  // Runs beside `target`, sorted on `team`; every merge reads at most `fanIn` runs, each through `bufferBytes`.
  cRunSorter(const std::string& target, const cThreadTeam& team, size_t bufferBytes, uint32_t fanIn)
      : mTarget(target), mTeam(team), mBufferBytes(bufferBytes), mFanIn(fanIn) {}

  // Sorts what the area holds by `order` and writes it as the next run; the area is then empty.
  bool Spill(cWorkArea& area, const cCoordinateOrder& order, cBulkStatus& status);
  size_t GetRunCount() const { return mRuns.size(); }
  // Runs spilled since construction, merged or not.
  uint64_t GetSpillCount() const { return mSpillCount; }
  // Every run spilled so far, merged by `order` (the order they were sorted by); the sorter is then empty.
  std::unique_ptr<cRunMerger> Merge(const cCoordinateOrder& order, uint32_t recordSize, cBulkStatus& status);

 private:
  // Merges `runs` into one new run.
  std::unique_ptr<cRunFile> MergeIntoRun(std::vector<std::unique_ptr<cRunFile>> runs, const cCoordinateOrder& order,
                                         uint32_t recordSize, cBulkStatus& status);

  std::string mTarget;
  const cThreadTeam& mTeam;
  size_t mBufferBytes;
  uint32_t mFanIn;
  std::vector<std::unique_ptr<cRunFile>> mRuns;
  uint64_t mSpillCount = 0;
};
