/*
 * Judges the figures of a tree header by chains of checks in which the first failure wins and is
 * named by a string literal, so callers have nothing to free. FindProblem joins the space, node,
 * statistics and memory checks, and their order matters, because later ones use what earlier ones
 * have established. The tests for stored headers, raw records, file length and cache geometry do
 * not call it. The boolean forms compare the text with nullptr.
 */
#include "validate/cHeaderValidator.h"

#include "common/cCoding.h"
#include "header/cLimits.h"
#include "storage/cFootprint.h"
#include "storage/cPool.h"
#include "record/cQueryResult.h"
#include "storage/cTreeCache.h"
#include "storage/cTreePool.h"

namespace {

const uint64_t DESCRIPTOR_FIXED_SIZE = 4;  // the dimension word of the descriptor record
const uint64_t BIT_SIZE_FIELD = 4;         // one bit size in the descriptor record
const uint64_t LEAF_VALUE_SIZE = 4;        // the value behind a leaf item's point

// Each check answers the first failing condition as a short text, or nullptr when every one holds.
const char* SpaceProblem(const cRTreeHeader& header) {
  const cSpaceDescriptor* space = header.GetSpaceDescriptor();
  if (space == nullptr) return "no space descriptor";
  if (space->GetDimension() < 1) return "a space of no dimension";
  if (header.mHeaderSize > cLimits::MAX_AREA_SIZE) return "a header area beyond the limit";
  // 1 <= D <= (mHeaderSize - 264) / 4: both records fit the header area.
  const uint64_t records = cTreeHeader::RECORD_SIZE + DESCRIPTOR_FIXED_SIZE + BIT_SIZE_FIELD * space->GetDimension();
  // Computed in 64 bits at 4 bytes a dimension: going from two dimensions to five raises the size
  // needed by 12. Passing it also bounds the loop below by the header area.
  if (header.mHeaderSize < records) return "a header area too small for the space descriptor";
  for (uint32_t i = 0; i < space->GetDimension(); i++) {
    const int32_t bits = space->GetBitSize(i);
    if (bits < 1 || static_cast<uint32_t>(bits) > cLimits::MAX_BIT_SIZE) return "a bit size outside 1 to 1024";
  }
  return nullptr;
}

// Every count and size a node record multiplies is bounded by the node size first, so that the record
// sizes computed in 64 bits cannot wrap.
bool FiguresFitTheNode(const cRTreeHeader& header) {
  // mOverflowItemCount is left out because NodeProblem accepts just the value 1, and
  // mInnerFanoutSurplus because the inner fanout capacity bounds it there.
  const uint32_t figures[] = {header.mNodeItemSize,        header.mLeafNodeItemSize,    header.mInnerItemCapacity,
                              header.mLeafItemCapacity,    header.mInnerFanoutCapacity, header.mLeafFanoutCapacity,
                              header.mInnerExtraItemCount, header.mLeafExtraItemCount,  header.mInnerExtraLinkCount,
                              header.mLeafExtraLinkCount};
  for (uint32_t figure : figures) {
    if (figure > header.mNodeSize) return false;
  }
  return true;
}

// The steps build on each other: the descriptor must have passed SpaceProblem, the node size is
// limited first, then bounds the other figures, and the record sizes at the end multiply figures
// already bounded.
const char* NodeProblem(const cRTreeHeader& header) {
  const uint64_t tupleBytes = header.GetSpaceDescriptor()->GetByteSum();
  if (header.mNodeSize > cLimits::MAX_AREA_SIZE) return "a node size beyond the limit";
  if (!FiguresFitTheNode(header)) return "an item size, capacity or count beyond the node size";
  // Two dimensions of 32 bits take 8 bytes a point, so an inner item needs at least 16 bytes and a
  // leaf item 12.
  if (header.mNodeItemSize < 2 * tupleBytes) return "an inner item smaller than two points";
  if (header.mLeafNodeItemSize < tupleBytes + LEAF_VALUE_SIZE) return "a leaf item smaller than a point and its value";
  if (header.mOverflowItemCount != 1) return "an overflow item count other than 1";
  // With one entry per inner node the tree could not branch.
  if (header.mInnerItemCapacity < cLimits::MIN_INNER_ITEM_CAPACITY) return "an inner item capacity below 2";
  if (header.mLeafItemCapacity < 1) return "no leaf item capacity";
  // The links of a node that holds one item too many must fit its link array.
  const uint64_t innerLinks = static_cast<uint64_t>(header.mInnerItemCapacity) + header.mInnerFanoutSurplus;
  // A negative surplus would bring the sum below the capacity, so its sign is tested first.
  // Capacity 10 with surplus 1 needs a fanout of at least 11.
  if (header.mInnerFanoutSurplus < 0 || header.mInnerFanoutCapacity < innerLinks) {
    return "an inner fanout below the capacity and its surplus";
  }
  // With a leaf fanout of 0 there are no leaf links to fit, and the leaf surplus is not looked at.
  if (header.mLeafFanoutCapacity != 0) {
    const uint64_t leafLinks = static_cast<uint64_t>(header.mLeafItemCapacity) + header.mLeafFanoutSurplus;
    if (header.mLeafFanoutSurplus < 0 || header.mLeafFanoutCapacity < leafLinks) {
      return "a leaf fanout below the capacity and its surplus";
    }
  }
  if (header.InnerRecordSize() > header.mNodeSize) return "an inner node record beyond the node size";
  if (header.LeafRecordSize() > header.mNodeSize) return "a leaf node record beyond the node size";
  return nullptr;
}

const char* StatisticsProblem(const cRTreeHeader& header) {
  // Added in 64 bits: in 32 bits 4294967295 + 2 would wrap to 1 and pass.
  const uint64_t counters = static_cast<uint64_t>(header.mAveragedQueryCounterCount) + header.mPlainQueryCounterCount;
  if (counters < 1 || counters > cLimits::MAX_COUNTERS) return "a query counter count outside 1 to 64";
  if (header.mQueryTimerCount < 1 || header.mQueryTimerCount > cLimits::MAX_COUNTERS) {
    return "a query timer count outside 1 to 64";
  }
  return nullptr;
}

// The texts spell the limits out as digits; changing a limit stops the build here, as a reminder
// to change its text too.
static_assert(cLimits::MAX_BIT_SIZE == 1024 && cLimits::MIN_INNER_ITEM_CAPACITY == 2 && cLimits::MAX_COUNTERS == 64 &&
                  cLimits::MAX_HEIGHT == 63,
              "the reasons name the limits");

}  // namespace

const char* cHeaderValidator::FindProblem(const cRTreeHeader& header) {
  if (const char* problem = SpaceProblem(header)) return problem;
  if (const char* problem = NodeProblem(header)) return problem;
  if (const char* problem = StatisticsProblem(header)) return problem;
  if (EstimateTreeFootprint(header) > cLimits::MAX_TREE_MEMORY) return "pools and result buffer beyond the tree memory";
  return nullptr;
}

const char* cHeaderValidator::FindSpaceProblem(const cRTreeHeader& header) { return SpaceProblem(header); }

bool cHeaderValidator::Validate(const cRTreeHeader& header) { return FindProblem(header) == nullptr; }

bool cHeaderValidator::FitsTheFile(const cRTreeHeader& header, int64_t fileSize) {
  const uint64_t nodes = static_cast<uint64_t>(header.mInnerNodeCount) + header.mLeafNodeCount;
  const uint64_t slots = nodes * header.mNodeSize;
  // A negative size is refused before the cast, which would turn it into a huge number. A header
  // area of 1000 bytes and three nodes of 100 need at least 1300; a longer file passes too.
  return fileSize >= 0 && header.mHeaderSize + slots <= static_cast<uint64_t>(fileSize);
}

const char* cHeaderValidator::FindStoredProblem(const cRTreeHeader& header) {
  const int64_t nodes = static_cast<int64_t>(header.mInnerNodeCount) + header.mLeafNodeCount;
  if (!cTreeHeader::IsValidMagic(header.mMagic)) return "no tree header magic";
  // A root without LEAF_FLAG is an inner node index: the root of a stored tree is never a leaf.
  if (header.mRootIndex < 0 || header.mRootIndex > header.mLastNodeIndex) return "a root index out of range";
  // Ties the bound used for the root to the counts: one inner node and one leaf give a last index
  // of 1 and allow a root index of 0 or 1.
  if (static_cast<int64_t>(header.mLastNodeIndex) + 1 != nodes) return "a last node index unlike the node counts";
  if (header.mInnerNodeCount < 1) return "no inner node";
  if (header.mLeafNodeCount < 1) return "no leaf node";
  if (header.mHeight < 1 || header.mHeight > cLimits::MAX_HEIGHT) return "a height outside 1 to 63";
  return nullptr;
}

bool cHeaderValidator::ValidateStored(const cRTreeHeader& header) { return FindStoredProblem(header) == nullptr; }

const char* cHeaderValidator::FindRecordProblem(const uint8_t* record) {
  // Tested before the checksum, so that a file of another kind is reported as such and not as a
  // damaged tree.
  if (!cTreeHeader::IsValidMagic(DecodeFixed32(record + cTreeHeader::MAGIC_OFFSET))) return "no tree header magic";
  if (!cTreeHeader::HasValidChecksum(record)) return "checksum mismatch";
  return nullptr;
}

bool cHeaderValidator::ValidateRecord(const uint8_t* record) { return FindRecordProblem(record) == nullptr; }

bool cHeaderValidator::ValidateCache(const cRTreeHeader& header, uint32_t rows, int32_t nodesPerRow) {
  // A row length of 0 ends the test before the footprint is estimated.
  return cTreeCache::RowLength(rows, nodesPerRow) != 0 &&
         cTreeCache::EstimateFootprint(rows, nodesPerRow, header) <= cLimits::MAX_CACHE_MEMORY;
}

uint64_t cHeaderValidator::EstimateTreeFootprint(const cRTreeHeader& header) {
  uint64_t bytes = cTreePool::EstimateFootprint(header);
  for (uint32_t group = 0; group < cPool::GROUP_COUNT; group++) {
    bytes += static_cast<uint64_t>(cPool::BUFFERS_PER_GROUP) * cPool::BufferSize(group);
  }
  const uint64_t results = cQueryResult::DEFAULT_CAPACITY;
  return cFootprint::Sum(bytes, cFootprint::Product(results, cRTreeLeafItem::GetSize(&header)));
}
