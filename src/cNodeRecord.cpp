#include "cNodeRecord.h"

#include "cQueryResult.h"
#include "common/cAssert.h"
#include "measure/cQueryStatistics.h"

namespace {
// Query counters and timer the leaf scan moves.
const uint32_t RESULT_COUNTER = 0;
const uint32_t SCANNED_LEAF_COUNTER = 1;
const uint32_t HIT_LEAF_COUNTER = 3;
const uint32_t SCAN_TIMER = 1;
}  // namespace

void cNodeRecord::Init(const cRTreeHeader* header, const cRecordLayout* layout, bool isLeaf, uint32_t size) {
  mTreeHeader = header;
  mLayout = layout;
  mIsLeaf = isLeaf;
  mBytes.Resize(0);
  mBytes.Resize(size);
  if (size != 0) std::memset(mBytes.GetArray(), 0, size);
  mIndex = -1;
  mIsDirty = false;
}

void cNodeRecord::CopyFrom(const cNodeRecord& other) {
  KELVARA_ASSERT(other.mBytes.Count() == mBytes.Count(), "other.GetSize() == GetSize()", "cNodeRecord");
  mTreeHeader = other.mTreeHeader;
  mLayout = other.mLayout;
  mIsLeaf = other.mIsLeaf;
  mIndex = other.mIndex;
  std::memcpy(mBytes.GetArray(), other.mBytes.GetArray(), mBytes.Count());
}

// Loaded boxes were checked to be ordered, and the query walk checks its box before it starts, so no
// reversed corner reaches here.
bool cNodeRecord::EntryMeets(uint32_t j, const cTuple& ql, const cTuple& qh) const {
  const uint32_t dimension = mLayout->GetDimension();
  KELVARA_ASSERT(ql.GetDimension() == dimension && qh.GetDimension() == dimension,
                 "the box has the record's dimension", "cNodeRecord");
  const uint8_t* low = Entry(j);
  const uint8_t* high = low + mLayout->GetTupleSize();
  const cBitString* queryLow = ql.GetCoordinates();
  const cBitString* queryHigh = qh.GetCoordinates();
  for (uint32_t d = 0; d < dimension; d++) {
    const uint32_t offset = mLayout->GetOffset(d), length = mLayout->GetLength(d);
    // The query's low corner above the entry's high one, or its high corner below the entry's low one.
    if (Compare(high + offset, length, queryLow[d]) < 0 || Compare(low + offset, length, queryHigh[d]) > 0) {
      return false;
    }
  }
  return true;
}

bool cNodeRecord::EntryHolds(uint32_t j, const cTuple& point) const {
  const uint32_t dimension = mLayout->GetDimension();
  KELVARA_ASSERT(point.GetDimension() == dimension, "the point has the record's dimension", "cNodeRecord");
  const uint8_t* low = Entry(j);
  const uint8_t* high = low + mLayout->GetTupleSize();
  const cBitString* t = point.GetCoordinates();
  for (uint32_t d = 0; d < dimension; d++) {
    const uint32_t offset = mLayout->GetOffset(d), length = mLayout->GetLength(d);
    // As cTuple::IsInRectangle: t >= low ? t > high : t < high fails.
    const int high_t = Compare(high + offset, length, t[d]);
    const bool fails = Compare(low + offset, length, t[d]) <= 0 ? high_t < 0 : high_t > 0;
    if (fails) return false;
  }
  return true;
}

uint32_t cNodeRecord::GetLink(uint32_t j) const {
  uint32_t link;
  std::memcpy(&link, Entry(GetItemCount()) + j * sizeof link, sizeof link);
  return link;
}

void cNodeRecord::SetEntryBox(uint32_t j, const cTuple& low, const cTuple& high) {
  cRecordStream stream(const_cast<uint8_t*>(Entry(j)), mLayout->GetInnerItemSize(), 0);
  low.WriteTo(stream);
  high.WriteTo(stream);
}

bool cNodeRecord::IsInRectangle(const uint8_t* tuple, const cTuple& ql, const cTuple& qh) const {
  const uint32_t dimension = mLayout->GetDimension();
  const cBitString* low = ql.GetCoordinates();
  const cBitString* high = qh.GetCoordinates();
  for (uint32_t d = 0; d < dimension; d++) {
    const uint8_t* t = tuple + mLayout->GetOffset(d);
    const uint32_t length = mLayout->GetLength(d);
    const int againstHigh = Compare(t, length, high[d]);
    const bool fails = Compare(t, length, low[d]) >= 0 ? againstHigh > 0 : againstHigh < 0;
    if (fails) return false;
  }
  return true;
}

bool cNodeRecord::ScanLeaf(const cTuple& ql, const cTuple& qh, cQueryResult& result, cRTreeLeafItem& found) const {
  KELVARA_ASSERT(ql.GetDimension() == mLayout->GetDimension() && qh.GetDimension() == mLayout->GetDimension(),
                 "the box has the record's dimension", "cNodeRecord");
  cQueryStatistics& statistics = *mTreeHeader->mQueryStatistics;
  const bool timed = mTreeHeader->mMeasureQueryTime;
  statistics.GetCounter(SCANNED_LEAF_COUNTER).Increment();
  if (timed) statistics.GetTimer(SCAN_TIMER).Run();
  bool any = false;
  const uint32_t count = GetItemCount();
  const uint32_t size = mLayout->GetLeafItemSize();
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* item = Entry(i);
    if (!IsInRectangle(item, ql, qh)) continue;
    cRecordStream stream(const_cast<uint8_t*>(item), size, size);
    found.ReadFrom(stream);
    result.Add(found);
    statistics.GetCounter(RESULT_COUNTER).Increment();
    any = true;
  }
  if (any) statistics.GetCounter(HIT_LEAF_COUNTER).Increment();
  if (timed) statistics.GetTimer(SCAN_TIMER).Stop();
  return any;
}

// Behind a leaf's items come its extra items and extra links, which an append moves back by one item.
uint32_t cNodeRecord::TailSize() const {
  const cRTreeHeader& header = *mTreeHeader;
  return header.mLeafExtraItemCount * ItemSize() + header.mLeafExtraLinkCount * static_cast<uint32_t>(sizeof(uint32_t));
}

bool cNodeRecord::CanAppend() const {
  const cRTreeHeader& header = *mTreeHeader;
  const uint32_t count = GetItemCount();
  return mIsLeaf && header.mLeafFanoutCapacity == 0 && count < header.mLeafItemCapacity &&
         FIRST_WORD_SIZE + static_cast<uint64_t>(count + 1) * ItemSize() + TailSize() <= mBytes.Count();
}

void cNodeRecord::Append(const cRTreeLeafItem& item) {
  const uint32_t count = GetItemCount();
  uint8_t* end = const_cast<uint8_t*>(Entry(count));
  std::memmove(end + ItemSize(), end, TailSize());
  cRecordStream stream(end, ItemSize(), 0);
  item.WriteTo(stream);
  const uint32_t first = (count + 1) | LEAF_FLAG;
  std::memcpy(mBytes.GetArray(), &first, sizeof first);
}
