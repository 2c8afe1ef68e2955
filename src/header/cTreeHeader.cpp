#include "header/cTreeHeader.h"

#include <cstdio>
#include <cstring>

#include "common/cCoding.h"
#include "common/cCrc16.h"
#include "stream/cStream.h"

namespace {

const uint32_t UNSET = 0xFFFFFFFFu;
const uint32_t NAME_OFFSET = 4;
const uint32_t LINK_SIZE = cTreeHeader::NODE_LINK_SIZE;
const uint32_t ITEM_COUNT_SIZE = cTreeHeader::NODE_FIRST_WORD_SIZE;

// Stores one field little-endian at its record offset.
struct cFieldStore {
  uint8_t* mRecord;
  void operator()(uint32_t offset, uint32_t value) const { EncodeFixed32(mRecord + offset, value); }
  void operator()(uint32_t offset, int32_t value) const { (*this)(offset, static_cast<uint32_t>(value)); }
  void operator()(uint32_t offset, float value) const {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    (*this)(offset, bits);
  }
  void operator()(uint32_t offset, uint16_t value) const { EncodeFixed16(mRecord + offset, value); }
  void operator()(uint32_t offset, bool value) const { mRecord[offset] = value ? 1 : 0; }
};

// Loads one field from its record offset.
struct cFieldLoad {
  const uint8_t* mRecord;
  void operator()(uint32_t offset, uint32_t& value) const { value = DecodeFixed32(mRecord + offset); }
  void operator()(uint32_t offset, int32_t& value) const {
    uint32_t bits;
    (*this)(offset, bits);
    value = static_cast<int32_t>(bits);
  }
  void operator()(uint32_t offset, float& value) const {
    uint32_t bits;
    (*this)(offset, bits);
    std::memcpy(&value, &bits, sizeof value);
  }
  void operator()(uint32_t offset, uint16_t& value) const { value = DecodeFixed16(mRecord + offset); }
  void operator()(uint32_t offset, bool& value) const { value = mRecord[offset] != 0; }
};

// Every record field behind the name, with its record offset: the one place the layout is written down.
template <class Header, class Coder>
void ForEachField(Header& header, const Coder& coder) {
  coder(132, header.mRatio);
  coder(136, header.mVersion);
  coder(140, header.mLastNodeIndex);
  coder(144, header.mHeight);
  coder(148, header.mNodeSize);
  coder(152, header.mRealInnerNodeSize);
  coder(156, header.mRealLeafNodeSize);
  coder(160, header.mLeafNodeCount);
  coder(164, header.mInnerNodeCount);
  coder(168, header.mLeafItemCount);
  coder(172, header.mInnerItemCount);
  coder(176, header.mRootIndex);
  coder(180, header.mInnerItemCapacity);
  coder(184, header.mLeafItemCapacity);
  coder(188, header.mInnerFanoutCapacity);
  coder(192, header.mLeafFanoutCapacity);
  coder(196, header.mInnerFanoutSurplus);
  coder(200, header.mLeafFanoutSurplus);
  coder(204, header.mInnerExtraItemCount);
  coder(208, header.mLeafExtraItemCount);
  coder(212, header.mInnerExtraLinkCount);
  coder(216, header.mLeafExtraLinkCount);
  coder(220, header.mNodeItemSize);
  coder(224, header.mLeafNodeItemSize);
  coder(228, header.mOverflowItemCount);
  coder(232, header.mAveragedQueryCounterCount);
  coder(236, header.mPlainQueryCounterCount);
  coder(240, header.mQueryTimerCount);
  coder(244, header.mMeasureQueryTime);
  coder(245, header.mMeasureQueryCount);
  coder(246, header.mMeasureCacheTime);
  coder(247, header.mMeasureCacheCount);
  coder(248, header.mHeaderSize);
  coder(cTreeHeader::MAGIC_OFFSET, header.mMagic);
  coder(cTreeHeader::CHECKSUM_OFFSET, header.mChecksum);
}

uint16_t RecordChecksum(const uint8_t* record) {
  return Crc16Kermit(record, static_cast<uint16_t>(cTreeHeader::CHECKSUM_OFFSET), 0);
}

// Bytes of a node record of one kind; T is uint32_t for the stored (wrapping) sizes, uint64_t for checks.
template <class T>
T NodeRecordSize(T extraItems, T itemCapacity, T itemSize, T extraLinks, T fanoutCapacity) {
  return (extraItems + itemCapacity) * itemSize + (extraLinks + fanoutCapacity) * LINK_SIZE + ITEM_COUNT_SIZE;
}

// A percentage of whole; 0 when whole is 0, so that a tree without nodes of a kind reports 0.0.
float Percentage(uint32_t part, uint32_t whole) {
  if (whole == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(part) / static_cast<double>(whole) * 100.0);
}

}  // namespace

cTreeHeader::cTreeHeader()
    : mName(),
      mRatio(0.2f),
      mVersion(0),
      mLastNodeIndex(-1),
      mHeight(0),
      mNodeSize(UNSET),
      mRealInnerNodeSize(UNSET),
      mRealLeafNodeSize(UNSET),
      mLeafNodeCount(UNSET),
      mInnerNodeCount(UNSET),
      mLeafItemCount(UNSET),
      mInnerItemCount(UNSET),
      mRootIndex(-1),
      mInnerItemCapacity(UNSET),
      mLeafItemCapacity(UNSET),
      mInnerFanoutCapacity(UNSET),
      mLeafFanoutCapacity(UNSET),
      mInnerFanoutSurplus(-1),
      mLeafFanoutSurplus(-1),
      mInnerExtraItemCount(UNSET),
      mLeafExtraItemCount(UNSET),
      mInnerExtraLinkCount(UNSET),
      mLeafExtraLinkCount(UNSET),
      mNodeItemSize(UNSET),
      mLeafNodeItemSize(UNSET),
      mOverflowItemCount(UNSET),
      mAveragedQueryCounterCount(0),
      mPlainQueryCounterCount(0),
      mQueryTimerCount(0),
      mMeasureQueryTime(false),
      mMeasureQueryCount(false),
      mMeasureCacheTime(false),
      mMeasureCacheCount(false),
      mHeaderSize(2048),
      mMagic(MAGIC),
      mChecksum(0),
      mRecordSize(RECORD_SIZE),
      mQueryStatistics(nullptr),
      mTreePool(nullptr),
      mNodeScratch(nullptr),
      mValuePool(nullptr) {}

// The record holds exactly the fields a copy takes, and stores the name only through its terminator.
cTreeHeader::cTreeHeader(const cTreeHeader& other) : cTreeHeader() {
  uint8_t record[RECORD_SIZE];
  other.StoreRecord(record);
  LoadRecord(record);
  mChecksum = 0;  // recomputed at every write
}

void cTreeHeader::StoreRecord(uint8_t* record) const {
  std::memset(record, 0, RECORD_SIZE);
  const void* terminator = std::memchr(mName, 0, NAME_SIZE);
  const size_t nameBytes = terminator ? static_cast<const char*>(terminator) - mName + 1 : NAME_SIZE;
  std::memcpy(record + NAME_OFFSET, mName, nameBytes);
  ForEachField(*this, cFieldStore{record});
}

void cTreeHeader::LoadRecord(const uint8_t* record) {
  std::memcpy(mName, record + NAME_OFFSET, NAME_SIZE);
  ForEachField(*this, cFieldLoad{record});
}

uint16_t cTreeHeader::ComputeChecksum() const {
  uint8_t record[RECORD_SIZE];
  StoreRecord(record);
  return RecordChecksum(record);
}

bool cTreeHeader::HasValidChecksum(const uint8_t* record) {
  uint16_t stored;
  cFieldLoad{record}(CHECKSUM_OFFSET, stored);
  return stored == RecordChecksum(record);
}

bool cTreeHeader::Write(cStream* stream) {
  uint8_t record[RECORD_SIZE];
  StoreRecord(record);
  mChecksum = RecordChecksum(record);
  cFieldStore{record}(CHECKSUM_OFFSET, mChecksum);
  return stream->Write(record, RECORD_SIZE);
}

bool cTreeHeader::Read(cStream* stream) {
  uint8_t record[RECORD_SIZE];
  if (!stream->Read(record, RECORD_SIZE)) return false;
  LoadRecord(record);
  return true;
}

uint64_t cTreeHeader::InnerRecordSize() const {
  return NodeRecordSize<uint64_t>(mInnerExtraItemCount, mInnerItemCapacity, mNodeItemSize, mInnerExtraLinkCount,
                                  mInnerFanoutCapacity);
}

uint64_t cTreeHeader::LeafRecordSize() const {
  return NodeRecordSize<uint64_t>(mLeafExtraItemCount, mLeafItemCapacity, mLeafNodeItemSize, mLeafExtraLinkCount,
                                  mLeafFanoutCapacity);
}

uint32_t cTreeHeader::GetLinkCount(bool isLeaf, uint32_t itemCount) const {
  if (isLeaf && mLeafFanoutCapacity == 0) return 0;
  const int64_t count = static_cast<int64_t>(itemCount) + (isLeaf ? mLeafFanoutSurplus : mInnerFanoutSurplus);
  return count > 0 ? static_cast<uint32_t>(count) : 0;
}

uint32_t cTreeHeader::ComputeNodeSize() {
  mInnerFanoutSurplus = static_cast<int32_t>(mInnerFanoutCapacity - mInnerItemCapacity);
  mRealInnerNodeSize = NodeRecordSize<uint32_t>(mInnerExtraItemCount, mInnerItemCapacity, mNodeItemSize,
                                                mInnerExtraLinkCount, mInnerFanoutCapacity);
  mNodeSize = mRealInnerNodeSize;
  mLeafItemCapacity = mInnerItemCapacity;
  if (mLeafFanoutCapacity != 0) mLeafFanoutCapacity = static_cast<uint32_t>(mLeafFanoutSurplus) + mLeafItemCapacity;
  return AdjustItemCapacity(false);
}

uint32_t cTreeHeader::ComputeNodeCapacity() {
  const uint32_t fixed = mNodeItemSize * mInnerExtraItemCount + mInnerExtraLinkCount * LINK_SIZE + ITEM_COUNT_SIZE;
  const uint32_t perItem = mNodeItemSize + LINK_SIZE;
  uint32_t count = perItem == 0 ? 0 : (mNodeSize - fixed) / perItem;
  if (count > MAX_ITEM_CAPACITY) count = MAX_ITEM_CAPACITY;
  uint32_t total = perItem * count + static_cast<uint32_t>(mInnerFanoutSurplus) * LINK_SIZE + fixed;
  while (total > mNodeSize && count > 0) {
    total -= perItem;
    count--;
  }
  mInnerItemCapacity = count;
  mInnerFanoutCapacity = count;
  mLeafItemCapacity = count;
  if (mLeafFanoutCapacity != 0) mLeafFanoutCapacity = static_cast<uint32_t>(mLeafFanoutSurplus) + count;
  return AdjustItemCapacity(false);
}

uint32_t cTreeHeader::AdjustItemCapacity(bool inner) {
  uint32_t& itemCapacity = inner ? mInnerItemCapacity : mLeafItemCapacity;
  uint32_t& fanoutCapacity = inner ? mInnerFanoutCapacity : mLeafFanoutCapacity;
  uint32_t& realSize = inner ? mRealInnerNodeSize : mRealLeafNodeSize;
  const uint32_t extraItems = inner ? mInnerExtraItemCount : mLeafExtraItemCount;
  const uint32_t itemSize = inner ? mNodeItemSize : mLeafNodeItemSize;
  const uint32_t extraLinks = inner ? mInnerExtraLinkCount : mLeafExtraLinkCount;
  // A growth that overshoots always turns into a shrink, so the first fit after a shrink is the answer.
  bool shrinking = false;
  for (;;) {
    realSize = NodeRecordSize<uint32_t>(extraItems, itemCapacity, itemSize, extraLinks, fanoutCapacity);
    const bool fits = realSize <= mNodeSize;
    if (fits && (shrinking || itemCapacity >= MAX_ITEM_CAPACITY)) return realSize;
    if (!fits && itemCapacity == 0) return realSize;
    shrinking = !fits;
    if (fits) {
      itemCapacity++;
      if (fanoutCapacity != 0) fanoutCapacity++;
    } else {
      itemCapacity--;
      if (fanoutCapacity != 0) fanoutCapacity--;
    }
  }
}

float cTreeHeader::GetInnerUtilization() const {
  return Percentage(mInnerItemCount, mInnerItemCapacity * mInnerNodeCount);
}

float cTreeHeader::GetLeafUtilization() const { return Percentage(mLeafItemCount, mLeafItemCapacity * mLeafNodeCount); }

float cTreeHeader::GetAverageUtilization() const {
  return Percentage(mInnerItemCount + mLeafItemCount,
                    mInnerItemCapacity * mInnerNodeCount + mLeafItemCapacity * mLeafNodeCount);
}

int cTreeHeader::PrintInfo(uint32_t rows, uint32_t nodesPerRow) const {
  auto asInt = [](uint32_t value) { return static_cast<int>(value); };
  printf("****************************** Tree statistics: *******************************\n");
  printf("Height:                %d\n", mHeight);
  printf("Inner item capacity:   %d\t Leaf item capacity:   %d\n", asInt(mInnerItemCapacity), asInt(mLeafItemCapacity));
  printf("Inner fanout capacity: %d\t Leaf fanout capacity: %d\n", asInt(mInnerFanoutCapacity),
         asInt(mLeafFanoutCapacity));
  printf("Item count:            %d\t (inner items: %d\t+  leaf items: %d)\n", asInt(mInnerItemCount + mLeafItemCount),
         asInt(mInnerItemCount), asInt(mLeafItemCount));
  printf("Node count:            %d\t (inner nodes: %d\t+  leaf nodes: %d)\n", asInt(GetNodeCount()),
         asInt(mInnerNodeCount), asInt(mLeafNodeCount));
  printf("Average utilization:   %2.1f%%\t (inner nodes: %2.1f%% \t;  leaf nodes: %2.1f%%)\n",
         static_cast<double>(GetAverageUtilization()), static_cast<double>(GetInnerUtilization()),
         static_cast<double>(GetLeafUtilization()));
  printf("Node size:             %dB\n", asInt(mNodeSize));
  printf("Real inner node size:  %dB\t Real leaf node size:  %dB\n", asInt(mRealInnerNodeSize),
         asInt(mRealLeafNodeSize));
  printf("Inner node item size:  %dB\t Leaf node item size:  %dB\n", asInt(mNodeItemSize), asInt(mLeafNodeItemSize));
  return printf("Cache size [node]:     %d (H=%d,N=%d)\n", asInt(rows * nodesPerRow), asInt(rows), asInt(nodesPerRow));
}
