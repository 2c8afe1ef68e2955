/*
 * Turns added points into fixed-size leaf records, the tuple followed by its 32-bit value, and
 * packs them into a tree file. Both batch methods check all their coordinates, then take room from
 * NextRecords, which spills a full work area as a run sorted by the first coordinate. Finish packs
 * straight from the area when nothing was spilled and from the merged runs otherwise, writes
 * leaves before inner nodes and commits the header last. The header pointer doubles as the open
 * flag, so Release, which drops it, is what closes a build.
 */
#include "bulk/cBulkBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "bulk/cCoordinateOrder.h"
#include "bulk/cInnerLevels.h"
#include "bulk/cPackedFile.h"
#include "bulk/cRunSorter.h"
#include "bulk/cScratchName.h"
#include "bulk/cSlotImage.h"
#include "bulk/cThreadTeam.h"
#include "bulk/cTilePacker.h"
#include "bulk/cTupleBox.h"
#include "bulk/cWorkArea.h"
#include "header/cLimits.h"
#include "stream/cCharStream.h"
#include "validate/cHeaderValidator.h"

namespace {

const uint32_t FAN_IN = 32;                      // runs one merge reads at once
const uint64_t MIN_RUN_BUFFER = 16u << 10;       // bytes each merged run is read through, at least
const uint64_t MAX_RUN_BUFFER = 1u << 20;        // and at most
const uint64_t MERGE_SHARE = 16;                 // 1/16 of the budget for the merge buffers
const uint64_t MAX_POINTS = UINT32_MAX;          // the header counts leaf items in 32 bits

}  // namespace

cBulkBuilder::cBulkBuilder() = default;

cBulkBuilder::~cBulkBuilder() { Abort(); }

void cBulkBuilder::Release() {
  // The count is saved before the sorter goes, so GetSpillCount still answers after Finish. The
  // sorter is dropped before the team it sorts on.
  if (mSorter != nullptr) mSpillCount = mSorter->GetSpillCount();
  mSorter.reset();  // removes the runs
  mTeam.reset();
  mArea.reset();
  mHeader.reset();
  mPointCount = 0;
}

void cBulkBuilder::Abort() { Release(); }

bool cBulkBuilder::Open(const std::string& target, const cRTreeHeader& header, const cBulkOptions& options) {
  // A build still open is given up first, even when the new arguments are then refused.
  Release();
  mStatus = cBulkStatus();
  if (!cHeaderValidator::Validate(header)) {
    return mStatus.Fail(cBulkStatus::INVALID_ARGUMENT, "the header describes no usable tree");
  }
  // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
  if (!(options.mFill > 0.0 && options.mFill <= 1.0)) {
    return mStatus.Fail(cBulkStatus::INVALID_ARGUMENT, "the fill factor must lie in (0, 1]");
  }
  if (target.empty()) return mStatus.Fail(cBulkStatus::INVALID_ARGUMENT, "the target file has no name");
  mOptions = options;
  mOptions.mMemoryBudget = std::max(options.mMemoryBudget, cBulkOptions::MIN_MEMORY_BUDGET);
  try {
    mHeader.reset(new cRTreeHeader(header));
    mLayout.Init(*mHeader->GetSpaceDescriptor());
    mHasWordSpace = true;
    for (uint32_t d = 0; d < mLayout.GetDimension(); d++) mHasWordSpace = mHasWordSpace && mLayout.GetLength(d) <= 8;
    const uint64_t budget = mOptions.mMemoryBudget;
    // A budget of 512 MiB gives 32 MiB / 32 = 1 MiB per run, just the maximum; one of 1 MiB gives
    // 2 KiB, which is raised to 16 KiB.
    const uint64_t runBuffer = std::min(MAX_RUN_BUFFER, std::max(MIN_RUN_BUFFER, budget / MERGE_SHARE / FAN_IN));
    const uint32_t recordSize = mLayout.GetLeafItemSize();
    // Records and their sort's scratch, two copies of each.
    const uint64_t records = (budget - budget / MERGE_SHARE) / (2 * static_cast<uint64_t>(recordSize));
    const uint64_t least = mHeader->mLeafItemCapacity;
    // With 12-byte records, 512 MiB leaves 480 MiB / 24 = 20971520 records. The area holds at
    // least one full leaf even if that exceeds the budget, and the upper bound keeps byte sizes
    // within size_t.
    const uint64_t capacity = std::min<uint64_t>(std::max(records, least), SIZE_MAX / 4 / recordSize);
    mArea.reset(new cWorkArea(recordSize, static_cast<size_t>(capacity), static_cast<size_t>(least)));
    mTeam.reset(new cThreadTeam(std::min(options.mThreads, cBulkOptions::MAX_THREADS)));
    mSorter.reset(new cRunSorter(target, *mTeam, static_cast<size_t>(runBuffer), FAN_IN));
  } catch (const std::bad_alloc&) {
    Release();
    return mStatus.Fail(cBulkStatus::NO_MEMORY, "no memory to start the build");
  }
  cScratchName::RemoveStale(target);
  mTarget = target;
  mPointCount = 0;
  mSpillCount = 0;
  return true;
}

uint8_t* cBulkBuilder::NextRecords(size_t wanted, size_t& got) {
  // While a batch is copied, `wanted` shrinks by what mPointCount gains, so the sum stays the
  // same. A batch over the limit is therefore refused on its first call, before any of it is
  // stored, and the build stays open.
  if (mPointCount + wanted > MAX_POINTS) {
    mStatus.Fail(cBulkStatus::INVALID_ARGUMENT, "a tree holds at most 4294967295 points");
    return nullptr;
  }
  if (mArea->IsFull()) {
    // Must be the same order as in WriteTree, because the merge needs every run sorted by the
    // coordinate it compares.
    const cCoordinateOrder first(mLayout.GetLeafItemSize(), mLayout.GetOffset(0), mLayout.GetLength(0));
    if (!mSorter->Spill(*mArea, first, mStatus)) {
      Release();
      return nullptr;
    }
    // The total is 0 here since more points may still come.
    if (mProgress) mProgress(SORTING, mPointCount, 0);
  }
  uint8_t* records = mArea->Append(wanted, got, mStatus);
  if (records == nullptr) {
    Release();
    return nullptr;
  }
  mPointCount += got;
  return records;
}

bool cBulkBuilder::Fits(const uint8_t* tuple) {
  for (uint32_t d = 0; d < mLayout.GetDimension(); d++) {
    const uint32_t bits = static_cast<uint32_t>(mHeader->GetSpaceDescriptor()->GetBitSize(d));
    const uint8_t top = tuple[mLayout.GetOffset(d) + mLayout.GetLength(d) - 1];
    // Only the unused high bits of the last byte can be wrong. For 12 bits the coordinate takes 2
    // bytes and the top one may be at most 0x0F: 0x1F >> 4 is 1 and is refused. Whole-byte widths
    // have no spare bits to check.
    if (bits % 8 != 0 && (top >> (bits % 8)) != 0) return RefuseWidth(d);
  }
  return true;
}

bool cBulkBuilder::AddRecord(const uint8_t* tuple, int32_t value) { return AddRecords(tuple, &value, 1); }

bool cBulkBuilder::AddRecords(const uint8_t* tuples, const int32_t* values, size_t count) {
  mStatus = cBulkStatus();
  if (!IsOpen()) return mStatus.Fail(cBulkStatus::INVALID_ARGUMENT, "no build is open");
  const uint32_t tupleSize = mLayout.GetTupleSize(), recordSize = mLayout.GetLeafItemSize();
  // Checked in a pass of its own, so that a refused batch leaves no records behind.
  for (size_t i = 0; i < count; i++) {
    if (!Fits(tuples + i * tupleSize)) return false;
  }
  // NextRecords may grant fewer records than asked for, so the batch is copied in pieces, with a
  // possible spill between them.
  for (size_t done = 0, got = 0; done < count; done += got) {
    uint8_t* records = NextRecords(count - done, got);
    if (records == nullptr) return false;
    for (size_t i = 0; i < got; i++, records += recordSize) {
      cCoordinateOrder::CopyRecord(records, tuples + (done + i) * tupleSize, tupleSize);
      std::memcpy(records + tupleSize, &values[done + i], sizeof(int32_t));
    }
  }
  return true;
}

// Records are little-endian, as the tree's own record code assumes: a word's first bytes are its low ones.
bool cBulkBuilder::AddWords(const uint64_t* coordinates, const int32_t* values, size_t count) {
  mStatus = cBulkStatus();
  if (!IsOpen()) return mStatus.Fail(cBulkStatus::INVALID_ARGUMENT, "no build is open");
  if (!mHasWordSpace) return mStatus.Fail(cBulkStatus::INVALID_ARGUMENT, "the space has coordinates wider than 64 bits");
  const uint32_t dimension = mLayout.GetDimension(), tupleSize = mLayout.GetTupleSize();
  const cSpaceDescriptor& space = *mHeader->GetSpaceDescriptor();
  for (uint32_t d = 0; d < dimension; d++) {
    const int32_t bits = space.GetBitSize(d);
    // Shifting a 64-bit word by 64 is undefined, and any word fits such a coordinate anyway. For
    // 12 bits, 4095 >> 12 is 0 and passes, while 4096 >> 12 is 1 and is refused.
    if (bits >= 64) continue;
    for (size_t i = 0; i < count; i++) {
      if ((coordinates[i * dimension + d] >> bits) != 0) return RefuseWidth(d);
    }
  }
  for (size_t done = 0, got = 0; done < count; done += got) {
    uint8_t* records = NextRecords(count - done, got);
    if (records == nullptr) return false;
    for (size_t i = 0; i < got; i++, records += mLayout.GetLeafItemSize()) {
      const uint64_t* point = coordinates + (done + i) * dimension;
      for (uint32_t d = 0; d < dimension; d++) {
        // The width check has shown the bytes cut off here to be zero, so no part of the value is
        // lost.
        cCoordinateOrder::Store(records + mLayout.GetOffset(d), point[d], mLayout.GetLength(d));
      }
      std::memcpy(records + tupleSize, &values[done + i], sizeof(int32_t));
    }
  }
  return true;
}

bool cBulkBuilder::RefuseWidth(uint32_t dimension) {
  const int32_t bits = mHeader->GetSpaceDescriptor()->GetBitSize(dimension);
  return mStatus.Fail(cBulkStatus::INVALID_ARGUMENT, "coordinate " + std::to_string(dimension) + " does not fit its " +
                                                         std::to_string(bits) + " bits");
}

uint32_t cBulkBuilder::FillOf(uint32_t capacity, uint32_t least) const {
  // The small addend makes up for rounding in the product: 0.29 * 100 comes out just below 29 and
  // would be floored to 28. A fill of 0.05 with capacity 10 floors to 0 and is raised to `least`.
  const double wanted = std::floor(mOptions.mFill * capacity + 1e-9);
  return std::min(capacity, std::max(least, static_cast<uint32_t>(wanted)));
}

bool cBulkBuilder::Finish(const std::function<void()>& release) {
  mStatus = cBulkStatus();
  mRelease = release;
  if (!IsOpen()) return mStatus.Fail(cBulkStatus::INVALID_ARGUMENT, "no build is open");
  bool written = false;
  try {
    written = mPointCount == 0 ? WriteEmptyTree() : WriteTree();
  } catch (const std::bad_alloc&) {
    written = mStatus.Fail(cBulkStatus::NO_MEMORY, "no memory to pack the tree");
  }
  mRelease = nullptr;
  // Comes last because packing and the header still need the area, the sorter and the point count.
  // mStatus is left alone, so the caller can read the outcome afterwards.
  Release();
  return written;
}

bool cBulkBuilder::WriteEmptyTree() {
  // The tree a new file holds: the root without entries at index 0, the first leaf at index 1.
  cPackedFile file;
  cSlotImage image(*mHeader, mLayout);
  // The slots must be appended in this order, since the root is committed as index 0. Commit gets
  // one inner node, no inner items and height 1, and derives one leaf from the two slots.
  return file.Create(mTarget, mHeader->mHeaderSize, mHeader->mNodeSize, mStatus) &&
         file.AppendSlot(image.Inner(nullptr, nullptr, 0), mStatus) &&
         file.AppendSlot(image.Leaf(nullptr, 0), mStatus) && Commit(file, 1, 0, 1, 0);
}

bool cBulkBuilder::WriteTree() {
  // An inner node takes at least two entries, because with one entry each a level would have as
  // many nodes as the level below and the tree would never narrow to a root.
  const cTilePacker::cShape shape =
      cTilePacker::ShapeFor(mPointCount, FillOf(mHeader->mLeafItemCapacity, 1), FillOf(mHeader->mInnerItemCapacity, 2));
  // Tested before the file is created, so a refusal here has nothing to clean up on disk.
  if (shape.mHeight > static_cast<uint32_t>(cLimits::MAX_HEIGHT)) {
    return mStatus.Fail(cBulkStatus::INVALID_ARGUMENT, "the tree would be deeper than a tree may be");
  }
  cPackedFile file;
  if (!file.Create(mTarget, mHeader->mHeaderSize, mHeader->mNodeSize, mStatus)) return false;
  cSlotImage image(*mHeader, mLayout);
  cTupleBox boxes(mLayout);
  cInnerLevels levels(boxes, shape.mHeight);
  const uint64_t total = mPointCount;
  cTilePacker::tProgress progress;
  if (mProgress) progress = [this, total](uint64_t written) { mProgress(WRITING, written, total); };
  cTilePacker packer(mLayout, shape, *mTeam, *mArea, *mSorter, file, image, levels, progress);
  if (mSorter->GetRunCount() == 0) {
    if (!packer.PackArea(mStatus)) return false;
  } else {
    const cCoordinateOrder first(mLayout.GetLeafItemSize(), mLayout.GetOffset(0), mLayout.GetLength(0));
    // Once anything has been spilled, the records still in memory become a run as well, so that
    // the merge sees all points.
    if (mArea->GetCount() != 0 && !mSorter->Spill(*mArea, first, mStatus)) return false;
    std::unique_ptr<cRunMerger> sorted = mSorter->Merge(first, mLayout.GetLeafItemSize(), mStatus);
    if (sorted == nullptr || !packer.PackSorted(*sorted, mPointCount, mStatus)) return false;
  }
  const uint32_t leaves = file.GetSlotCount();
  // Inner nodes are numbered from `leaves`, the first slot after those already written. Their
  // links are slot indices, so nothing else may be appended in between; the last slot written
  // becomes the root.
  const bool innerWritten = levels.WriteNodes(leaves, [&](const uint8_t* boxBytes, const uint32_t* links, uint32_t count) {
    return file.AppendSlot(image.Inner(boxBytes, links, count), mStatus);
  });
  return innerWritten && Commit(file, levels.GetNodeCount(), levels.GetEntryCount(), shape.mHeight, file.GetSlotCount() - 1);
}

bool cBulkBuilder::Commit(cPackedFile& file, uint32_t innerNodes, uint64_t innerItems, uint32_t height, uint32_t root) {
  cRTreeHeader tree(*mHeader);
  // Leaves are what remains after the inner nodes: 1011 slots with 11 inner nodes give 1000 leaves
  // and a last index of 1010.
  const uint32_t nodes = file.GetSlotCount();
  tree.mInnerNodeCount = innerNodes;
  tree.mLeafNodeCount = nodes - innerNodes;
  tree.mInnerItemCount = static_cast<uint32_t>(innerItems);
  tree.mLeafItemCount = static_cast<uint32_t>(mPointCount);
  tree.mHeight = static_cast<int32_t>(height);
  tree.mRootIndex = static_cast<int32_t>(root);
  tree.mLastNodeIndex = static_cast<int32_t>(nodes - 1);
  std::unique_ptr<cCharStream> area(new cCharStream);
  // Clears the whole header area first, so that bytes neither writer sets reach the file as zeros.
  std::memset(area->GetBuffer(), 0, tree.mHeaderSize);
  area->SetPosition(0);
  if (!tree.Write(area.get()) || !tree.WriteExtension(area.get())) {
    return mStatus.Fail(cBulkStatus::INVALID_ARGUMENT, "the header does not fit its area");
  }
  return file.Commit(area->GetBuffer(), mRelease, mStatus);
}
