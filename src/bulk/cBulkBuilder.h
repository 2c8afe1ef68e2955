// Builds a packed tree file from many points at once: the points are sorted (in memory up to a budget,
// beyond it through runs in temporary files beside the target), tiled into full nodes, and written as an
// ordinary tree file. The target is replaced only when the new file is complete and durable; until then,
// and after any failure or Abort, it stays as it was and no temporary file is left. A killed build leaves
// the target as it was too; the temporary files it leaves, where the system keeps them, go at the next
// build of that target.
//
//   Open ──Add*──> Finish (true: the target holds the new tree)
//     └──────────> Abort, destruction or a failure (the target unchanged)
//
// A builder is used from one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bulk/cBulkOptions.h"
#include "bulk/cBulkStatus.h"
#include "header/cRTreeHeader.h"
#include "record/cRecordLayout.h"

class cWorkArea;
class cRunSorter;
class cThreadTeam;

class cBulkBuilder {
 public:
  enum ePhase { SORTING, WRITING };
  // Told the phase and the points it has done; during WRITING the total is the point count.
  typedef std::function<void(ePhase phase, uint64_t done, uint64_t total)> tProgress;

  cBulkBuilder();
  cBulkBuilder(const cBulkBuilder&) = delete;
  cBulkBuilder& operator=(const cBulkBuilder&) = delete;
  ~cBulkBuilder();  // aborts an unfinished build

  // Starts a build of `target` with the space and node sizes of `header` (its counts are ignored).
  // INVALID_ARGUMENT when the header describes no usable tree or an option is out of range.
  bool Open(const std::string& target, const cRTreeHeader& header, const cBulkOptions& options);
  // Adds a point given as its tuple record: each coordinate in its ceil(bits / 8) bytes, least
  // significant first. INVALID_ARGUMENT for a coordinate beyond its width: the build goes on without
  // the point. Any other failure (a spill that cannot be written, no memory) ends the build.
  bool AddRecord(const uint8_t* tuple, int32_t value);
  // Adds a point of a space whose coordinates all fit 64 bits, one word per coordinate.
  bool AddWords(const uint64_t* coordinates, int32_t value) { return AddWords(coordinates, &value, 1); }
  // Adds `count` such points back to back, with their values; a point that does not fit the space is
  // refused before any is added.
  bool AddWords(const uint64_t* coordinates, const int32_t* values, size_t count);
  // Adds `count` points given as tuple records back to back, with their values; a point that does not fit
  // the space is refused before any is added.
  bool AddRecords(const uint8_t* tuples, const int32_t* values, size_t count);
  // Sorts, packs and writes the tree, then puts it in the target's place. The build is closed afterwards,
  // whatever the outcome. Without `release` the target must be free (a holder found is BUSY); with it the
  // caller holds the target itself, exclusively and without a journal, so that no writer comes between
  // what it read and the new tree, and `release` lets it go when the new tree is put in place.
  bool Finish(const std::function<void()>& release = nullptr);
  // Gives up the build; the target stays as it was.
  void Abort();

  void SetProgress(tProgress progress) { mProgress = std::move(progress); }
  bool IsOpen() const { return mHeader != nullptr; }
  uint64_t GetPointCount() const { return mPointCount; }
  // Sorted runs the last build spilled to temporary files (0: it sorted in memory).
  uint64_t GetSpillCount() const { return mSpillCount; }
  // The outcome of the last call: OK after a success.
  const cBulkStatus& GetStatus() const { return mStatus; }

 private:
  // Room for up to `wanted` next points' records (at least one), `got` of them, counted; spills the work
  // area when it is full. Null when the build failed, which ends it.
  uint8_t* NextRecords(size_t wanted, size_t& got);
  // Whether the tuple record fits the space; a refusal names the first coordinate that does not.
  bool Fits(const uint8_t* tuple);
  bool RefuseWidth(uint32_t dimension);
  // The fill of a node of `capacity` items; at least `least`.
  uint32_t FillOf(uint32_t capacity, uint32_t least) const;
  bool WriteTree();
  bool WriteEmptyTree();
  // The header area of the finished tree, with its counts.
  bool Commit(class cPackedFile& file, uint32_t innerNodes, uint64_t innerItems, uint32_t height, uint32_t root);
  void Release();

  std::string mTarget;
  std::unique_ptr<cRTreeHeader> mHeader;  // the tree's; null while no build is open
  cRecordLayout mLayout;
  cBulkOptions mOptions;
  std::unique_ptr<cWorkArea> mArea;
  std::unique_ptr<cThreadTeam> mTeam;
  std::unique_ptr<cRunSorter> mSorter;  // sorts on mTeam
  uint64_t mPointCount = 0;
  uint64_t mSpillCount = 0;
  cBulkStatus mStatus;
  tProgress mProgress;
  bool mHasWordSpace = false;  // every coordinate fits a 64-bit word
  std::function<void()> mRelease;  // of the Finish under way
};
