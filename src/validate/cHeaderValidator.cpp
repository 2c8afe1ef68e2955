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

bool IsUsableSpace(const cRTreeHeader& header) {
  const cSpaceDescriptor* space = header.GetSpaceDescriptor();
  if (space == nullptr || space->GetDimension() < 1 || header.mHeaderSize > cLimits::MAX_AREA_SIZE) {
    return false;
  }
  // 1 <= D <= (mHeaderSize - 264) / 4: both records fit the header area.
  const uint64_t records = cTreeHeader::RECORD_SIZE + DESCRIPTOR_FIXED_SIZE + BIT_SIZE_FIELD * space->GetDimension();
  if (header.mHeaderSize < records) return false;
  for (uint32_t i = 0; i < space->GetDimension(); i++) {
    const int32_t bits = space->GetBitSize(i);
    if (bits < 1 || static_cast<uint32_t>(bits) > cLimits::MAX_BIT_SIZE) return false;
  }
  return true;
}

// Every count and size a node record multiplies is bounded by the node size first, so that the record
// sizes computed in 64 bits cannot wrap.
bool FiguresFitTheNode(const cRTreeHeader& header) {
  const uint32_t figures[] = {header.mNodeItemSize,        header.mLeafNodeItemSize,    header.mInnerItemCapacity,
                              header.mLeafItemCapacity,    header.mInnerFanoutCapacity, header.mLeafFanoutCapacity,
                              header.mInnerExtraItemCount, header.mLeafExtraItemCount,  header.mInnerExtraLinkCount,
                              header.mLeafExtraLinkCount};
  for (uint32_t figure : figures) {
    if (figure > header.mNodeSize) return false;
  }
  return true;
}

bool HasUsableNodes(const cRTreeHeader& header) {
  const uint64_t tupleBytes = header.GetSpaceDescriptor()->GetByteSum();
  if (header.mNodeSize > cLimits::MAX_AREA_SIZE || !FiguresFitTheNode(header)) return false;
  if (header.mNodeItemSize < 2 * tupleBytes || header.mLeafNodeItemSize < tupleBytes + LEAF_VALUE_SIZE) return false;
  if (header.mOverflowItemCount != 1) return false;
  if (header.mInnerItemCapacity < cLimits::MIN_INNER_ITEM_CAPACITY || header.mLeafItemCapacity < 1) {
    return false;
  }
  // The links of a node that holds one item too many must fit its link array.
  const uint64_t innerLinks = static_cast<uint64_t>(header.mInnerItemCapacity) + header.mInnerFanoutSurplus;
  if (header.mInnerFanoutSurplus < 0 || header.mInnerFanoutCapacity < innerLinks) return false;
  if (header.mLeafFanoutCapacity != 0) {
    const uint64_t leafLinks = static_cast<uint64_t>(header.mLeafItemCapacity) + header.mLeafFanoutSurplus;
    if (header.mLeafFanoutSurplus < 0 || header.mLeafFanoutCapacity < leafLinks) return false;
  }
  return header.InnerRecordSize() <= header.mNodeSize && header.LeafRecordSize() <= header.mNodeSize;
}

bool HasUsableStatistics(const cRTreeHeader& header) {
  const uint64_t counters = static_cast<uint64_t>(header.mAveragedQueryCounterCount) + header.mPlainQueryCounterCount;
  return counters >= 1 && counters <= cLimits::MAX_COUNTERS && header.mQueryTimerCount >= 1 &&
         header.mQueryTimerCount <= cLimits::MAX_COUNTERS;
}

}  // namespace

bool cHeaderValidator::Validate(const cRTreeHeader& header) {
  return IsUsableSpace(header) && HasUsableNodes(header) && HasUsableStatistics(header) &&
         EstimateTreeFootprint(header) <= cLimits::MAX_TREE_MEMORY;
}

bool cHeaderValidator::FitsTheFile(const cRTreeHeader& header, int64_t fileSize) {
  const uint64_t nodes = static_cast<uint64_t>(header.mInnerNodeCount) + header.mLeafNodeCount;
  const uint64_t slots = nodes * header.mNodeSize;
  return fileSize >= 0 && header.mHeaderSize + slots <= static_cast<uint64_t>(fileSize);
}

bool cHeaderValidator::ValidateStored(const cRTreeHeader& header) {
  const int64_t nodes = static_cast<int64_t>(header.mInnerNodeCount) + header.mLeafNodeCount;
  // A root without LEAF_FLAG is an inner node index: the root of a stored tree is never a leaf.
  return cTreeHeader::IsValidMagic(header.mMagic) && header.mRootIndex >= 0 &&
         header.mRootIndex <= header.mLastNodeIndex && static_cast<int64_t>(header.mLastNodeIndex) + 1 == nodes &&
         header.mInnerNodeCount >= 1 && header.mLeafNodeCount >= 1 && header.mHeight >= 1 &&
         header.mHeight <= cLimits::MAX_HEIGHT;
}

bool cHeaderValidator::ValidateRecord(const uint8_t* record) {
  return cTreeHeader::IsValidMagic(DecodeFixed32(record + cTreeHeader::MAGIC_OFFSET)) &&
         cTreeHeader::HasValidChecksum(record);
}

bool cHeaderValidator::ValidateCache(const cRTreeHeader& header, uint32_t rows, int32_t nodesPerRow) {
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
