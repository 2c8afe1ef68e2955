/*
 * Sorts more records than the work area holds: Spill turns one area into a sorted run file, and
 * Merge joins the runs into one stream. The runs stay in spill order, also when a pass replaces
 * neighbouring groups by their merged runs. The merger breaks ties by run index, so shuffling the
 * list would change the order of equal records.
 */
#include "bulk/cRunSorter.h"

#include <algorithm>
#include <utility>

bool cRunSorter::Spill(cWorkArea& area, const cCoordinateOrder& order, cBulkStatus& status) {
  uint8_t* records = area.GetRecords();
  order.Sort(records, area.ScratchFor(records), area.GetCount(), mTeam);
  std::unique_ptr<cRunFile> run(new cRunFile);
  if (!run->Create(mTarget, status) ||
      !run->Write(records, area.GetCount() * static_cast<size_t>(area.GetRecordSize()), status)) {
    return false;
  }
  mRuns.push_back(std::move(run));
  mSpillCount++;
  area.Clear();
  return true;
}

std::unique_ptr<cRunFile> cRunSorter::MergeIntoRun(std::vector<std::unique_ptr<cRunFile>> runs,
                                                   const cCoordinateOrder& order, uint32_t recordSize,
                                                   cBulkStatus& status) {
  // Counted before the runs are moved away. The count ends the loop below, since the merger
  // reports reading past its end as a failure.
  uint64_t records = 0;
  for (const auto& run : runs) records += run->GetLength() / recordSize;
  cRunMerger merger(order, recordSize);
  std::unique_ptr<cRunFile> merged(new cRunFile);
  if (!merger.Start(std::move(runs), mBufferBytes, status) || !merged->Create(mTarget, status)) return nullptr;
  // A whole number of records, at least one, so that `used` meets the size exactly: 100 bytes and
  // records of 24 give 96.
  std::vector<uint8_t> buffer(std::max<size_t>(mBufferBytes / recordSize, 1) * recordSize);
  size_t used = 0;
  for (uint64_t i = 0; i < records; i++) {
    const uint8_t* record = merger.Next(status);
    if (record == nullptr) return nullptr;
    std::copy(record, record + recordSize, buffer.data() + used);
    used += recordSize;
    if (used == buffer.size()) {
      if (!merged->Write(buffer.data(), used, status)) return nullptr;
      used = 0;
    }
  }
  // Writes the partly filled rest; a count of 0 writes nothing.
  if (!merged->Write(buffer.data(), used, status)) return nullptr;
  return merged;
}

std::unique_ptr<cRunMerger> cRunSorter::Merge(const cCoordinateOrder& order, uint32_t recordSize,
                                              cBulkStatus& status) {
  // With 20 runs and a fan-in of 8, one pass leaves 3 runs (of 8, 8 and 4), which the final merge
  // streams without another file. The fan-in must be at least 2 for a pass to shorten the list.
  while (mRuns.size() > mFanIn) {
    std::vector<std::unique_ptr<cRunFile>> pass;
    for (size_t first = 0; first < mRuns.size(); first += mFanIn) {
      const size_t last = std::min(mRuns.size(), first + mFanIn);
      std::vector<std::unique_ptr<cRunFile>> group;
      for (size_t r = first; r < last; r++) group.push_back(std::move(mRuns[r]));
      std::unique_ptr<cRunFile> merged = MergeIntoRun(std::move(group), order, recordSize, status);
      if (merged == nullptr) return nullptr;
      pass.push_back(std::move(merged));
    }
    mRuns = std::move(pass);
  }
  std::unique_ptr<cRunMerger> merger(new cRunMerger(order, recordSize));
  // The merger takes ownership of the run files, so they live as long as it does.
  if (!merger->Start(std::move(mRuns), mBufferBytes, status)) return nullptr;
  mRuns.clear();
  return merger;
}
