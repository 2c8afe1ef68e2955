/*
 * Works on tree nodes in their stored byte form, without decoding them into item objects. A record
 * begins with a word holding the item count and the leaf flag; the items follow, then the links,
 * extra items and extra links, so the count decides where everything behind the items lies. Init
 * binds the object to a buffer, and SoundLength tells whether the bytes form a node before the
 * searches rely on them. The searches and ScanLeaf hand a generic loop to WithCorners, which runs
 * it with the box test that suits the layout.
 */
#include "cNodeRecord.h"

#include <type_traits>

#include "cQueryResult.h"
#include "cRecordCorners.h"
#include "common/cAssert.h"
#include "measure/cQueryStatistics.h"

namespace {
// Query counters and timer the leaf scan moves.
const uint32_t RESULT_COUNTER = 0;
const uint32_t SCANNED_LEAF_COUNTER = 1;
const uint32_t HIT_LEAF_COUNTER = 3;
const uint32_t SCAN_TIMER = 1;
}  // namespace

// Only the pointers are kept, so the header, layout and buffer must outlive their use here. The
// bytes are not examined.
void cNodeRecord::Init(const cRTreeHeader* header, const cRecordLayout* layout, bool isLeaf, uint8_t* bytes,
                       uint32_t size) {
  mTreeHeader = header;
  mLayout = layout;
  mIsLeaf = isLeaf;
  mBytes = bytes;
  mSize = size;
  mIndex = -1;
  mIsDirty = false;
}

// Copies the bytes into this record's own buffer, which is why the sizes must agree. The layout
// and leaf flag come along because they give the bytes their meaning; mIsDirty keeps its value.
void cNodeRecord::CopyFrom(const cNodeRecord& other) {
  KELVARA_ASSERT(other.mSize == mSize, "other.GetSize() == GetSize()", "cNodeRecord");
  mTreeHeader = other.mTreeHeader;
  mLayout = other.mLayout;
  mIsLeaf = other.mIsLeaf;
  mIndex = other.mIndex;
  std::memcpy(mBytes, other.mBytes, mSize);
}

namespace {

#if defined(KELVARA_NARROW_BOX)
static_assert(cNarrowBox<3, 1>::LOAD_SIZE <= cNodeRecord::READ_SLACK, "a tuple record loads whole at a record's end");
#endif

#if defined(KELVARA_SHUFFLE_BOX)
// The whole scan, `run` with all it calls in this file, built for SSSE3.
template <class Run, class Corners>
KELVARA_SHUFFLE_TARGET __attribute__((flatten)) auto RunShuffling(Run& run, const Corners& corners) {
  return run(corners);
}
#endif

#if defined(KELVARA_NARROW_BOX)
template <uint32_t DIM, uint32_t LENGTH, class Run>
auto RunNarrow(const cRecordLayout& layout, const cTuple& low, const cTuple& high, Run& run) {
#if defined(KELVARA_SHUFFLE_BOX)
  // The processor is asked at run time, because RunShuffling is built with instructions that not
  // every processor has.
  if (HasShuffle()) return RunShuffling(run, cNarrowCorners<DIM, LENGTH, true>(layout, low, high));
#endif
  return run(cNarrowCorners<DIM, LENGTH>(layout, low, high));
}
#endif

// Where the processor has vector registers, planes of one-word coordinates and spaces of three or four
// coordinates of one length test there.
template <bool FULL_WORDS, uint32_t DIM, class Run>
auto RunDimension(const cRecordLayout& layout, const cTuple& low, const cTuple& high, Run& run) {
#if defined(KELVARA_PLANE_BOX) && defined(KELVARA_NARROW_BOX)
  if constexpr (FULL_WORDS && DIM == 2) {
    return run(cPlaneCorners(layout, low, high));
  } else if constexpr (FULL_WORDS && DIM >= 3) {
    return run(cNarrowCorners<DIM, 4>(layout, low, high));
  } else if constexpr (DIM >= 3) {
    // The byte length becomes a template constant here. Three 16-bit coordinates, for example,
    // have length 2 and run with cNarrowCorners<3, 2>.
    switch (layout.GetUniformLength()) {
      case 1:
        return RunNarrow<DIM, 1>(layout, low, high, run);
      case 2:
        return RunNarrow<DIM, 2>(layout, low, high, run);
      case 3:
        return RunNarrow<DIM, 3>(layout, low, high, run);
      default:
        return run(cWordCorners<false, DIM>(layout, low, high));
    }
  } else {
    return run(cWordCorners<FULL_WORDS, DIM>(layout, low, high));
  }
#else
  return run(cWordCorners<FULL_WORDS, DIM>(layout, low, high));
#endif
}

// Fixed dimensions let the compiler unroll the coordinate loops of the commonest spaces.
template <bool FULL_WORDS, class Run>
auto RunWordCorners(const cRecordLayout& layout, const cTuple& low, const cTuple& high, Run& run) {
  switch (layout.GetDimension()) {
    case 2:
      return RunDimension<FULL_WORDS, 2>(layout, low, high, run);
    case 3:
      return RunDimension<FULL_WORDS, 3>(layout, low, high, run);
    case 4:
      return RunDimension<FULL_WORDS, 4>(layout, low, high, run);
    default:
      return run(cWordCorners<FULL_WORDS>(layout, low, high));
  }
}

}  // namespace

// Chooses the corner type once per call, so the loop inside `run` is compiled for that type and
// makes no choice per item. `run` must return the same type for every corner type.
template <class Run>
auto cNodeRecord::WithCorners(const cTuple& low, const cTuple& high, Run run) const {
  const uint32_t dimension = mLayout->GetDimension();
  KELVARA_ASSERT(low.GetDimension() == dimension && high.GetDimension() == dimension,
                 "the box has the record's dimension", "cNodeRecord");
  // Tried from the most special layout to the most general; cTupleCorners takes what neither word
  // form fits.
  if (cWordCorners<true>::Fits(*mLayout)) return RunWordCorners<true>(*mLayout, low, high, run);
  if (cWordCorners<false>::Fits(*mLayout)) return RunWordCorners<false>(*mLayout, low, high, run);
  return run(cTupleCorners(*mLayout, low, high));
}

// Loaded boxes were checked to be ordered, and the query walk checks its box before it starts, so no
// reversed corner reaches here.
uint32_t cNodeRecord::FirstEntryMeeting(uint32_t start, const cTuple& ql, const cTuple& qh) const {
  const uint32_t count = GetItemCount();
  const uint32_t tuple = mLayout->GetTupleSize();
  const uint32_t size = ItemSize();
  const uint8_t* first = Entry(0);
  return WithCorners(ql, qh, [&](const auto& box) {
    uint32_t j = start;
    for (const uint8_t* entry = first + j * size; j < count && !box.Meets(entry, entry + tuple); entry += size) j++;
    return j;
  });
}

// The point serves as both corners of the box. The result is the first entry whose box contains
// it, or the item count when there is none.
uint32_t cNodeRecord::FirstEntryHolding(const cTuple& point) const {
  const uint32_t count = GetItemCount();
  const uint32_t tuple = mLayout->GetTupleSize();
  const uint32_t size = ItemSize();
  const uint8_t* first = Entry(0);
  return WithCorners(point, point, [&](const auto& corners) {
    uint32_t j = 0;
    for (const uint8_t* entry = first; j < count && !corners.IsWithin(entry, entry + tuple); entry += size) j++;
    return j;
  });
}

// Returns the bytes in use, or 0 when they cannot be a node of this kind. Each part's length is
// compared with the record size before its items are read, and the sums are 64-bit so that they do
// not wrap. Ten leaf points of two 4-byte coordinates, for example, add 10 * 12 = 120 bytes to the
// first word.
uint32_t cNodeRecord::SoundLength() const {
  const cRTreeHeader& header = *mTreeHeader;
  const uint64_t size = mSize;
  if (size < FIRST_WORD_SIZE) return 0;
  const uint32_t first = FirstWord();
  const uint32_t count = first & ~LEAF_FLAG;
  const uint32_t capacity = mIsLeaf ? header.mLeafItemCapacity : header.mInnerItemCapacity;
  // The flag must match mIsLeaf, since the capacity and item size were chosen by it.
  if (((first & LEAF_FLAG) != 0) != mIsLeaf || count > capacity) return 0;
  const uint64_t itemSize = ItemSize();
  uint64_t length = FIRST_WORD_SIZE + count * itemSize;
  // Only inner entries have two corners to compare; a leaf item is a single point.
  if (length > size || !ItemsFit(Entry(0), count, !mIsLeaf)) return 0;
  // The links of the node as it is, as many as the node object carries at most.
  const uint64_t links = header.GetLinkCount(mIsLeaf, count);
  const uint64_t linkRoom =
      static_cast<uint64_t>(mIsLeaf ? header.mLeafFanoutCapacity : header.mInnerFanoutCapacity) + header.mOverflowItemCount;
  if (links > linkRoom) return 0;
  length += links * sizeof(uint32_t);
  const uint32_t extraItems = mIsLeaf ? header.mLeafExtraItemCount : header.mInnerExtraItemCount;
  const uint32_t extraLinks = mIsLeaf ? header.mLeafExtraLinkCount : header.mInnerExtraLinkCount;
  const uint8_t* extras = mBytes + length;
  length += extraItems * itemSize;
  // Extra items are checked for bits above their widths but not for the order of their corners.
  if (length > size || !ItemsFit(extras, extraItems, false)) return 0;
  length += static_cast<uint64_t>(extraLinks) * sizeof(uint32_t);
  return length <= size ? static_cast<uint32_t>(length) : 0;
}

bool cNodeRecord::ItemsFit(const uint8_t* item, uint32_t count, bool ordered) const {
  const cRecordLayout& layout = *mLayout;
  // Without top bits any bytes are coordinates within their widths.
  if (layout.HasTopBits() && !layout.GetTopMask(mIsLeaf).IsClear(item, count)) return false;
  if (!ordered) return true;
  const uint32_t size = ItemSize();
  for (uint32_t i = 0; i < count; i++, item += size) {
    const uint8_t* high = item + layout.GetTupleSize();
    for (uint32_t d = 0; d < layout.GetDimension(); d++) {
      // Little-endian numbers of one length order as their bytes do from the top down.
      const uint32_t offset = layout.GetOffset(d);
      // The highest differing byte decides, and equal coordinates pass. Low 0x0102 against high
      // 0x0200 is settled by 1 < 2 in the top byte, although the bottom bytes compare 2 > 0.
      for (uint32_t b = layout.GetLength(d); b-- > 0;) {
        if (item[offset + b] != high[offset + b]) {
          if (item[offset + b] > high[offset + b]) return false;
          break;
        }
      }
    }
  }
  return true;
}

// The links start where the item after the last would be. They are copied out because item sizes
// can leave them unaligned.
uint32_t cNodeRecord::GetLink(uint32_t j) const {
  uint32_t link;
  std::memcpy(&link, Entry(GetItemCount()) + j * sizeof link, sizeof link);
  return link;
}

// Overwrites entry j of an inner node in place; the two corners fill the entry exactly. Like
// Append, it leaves mIsDirty to the caller.
void cNodeRecord::SetEntryBox(uint32_t j, const cTuple& low, const cTuple& high) {
  cRecordStream stream(const_cast<uint8_t*>(Entry(j)), mLayout->GetInnerItemSize(), 0);
  low.WriteTo(stream);
  high.WriteTo(stream);
}

bool cNodeRecord::ScanLeaf(const cTuple& ql, const cTuple& qh, cQueryResult& result) const {
  cQueryStatistics& statistics = *mTreeHeader->mQueryStatistics;
  // Read once, so that Run and Stop stay paired.
  const bool timed = mTreeHeader->mMeasureQueryTime;
  statistics.GetCounter(SCANNED_LEAF_COUNTER).Increment();
  if (timed) statistics.GetTimer(SCAN_TIMER).Run();
  const uint32_t count = GetItemCount();
  const uint32_t size = mLayout->GetLeafItemSize();
  const uint8_t* first = Entry(0);
  const bool any = WithCorners(ql, qh, [&](const auto& box) {
    bool hit = false;
    auto add = [&](const uint8_t* item) {
      result.Add(item);
      statistics.GetCounter(RESULT_COUNTER).Increment();
      hit = true;
    };
    const uint8_t* item = first;
    uint32_t i = 0;
    if constexpr (std::is_same_v<std::decay_t<decltype(box)>, cPlaneCorners>) {
      // Whole groups only. With four points a step, a leaf of 10 is tested at items 0 and 4, and
      // the loop below takes items 8 and 9.
      for (; i + box.POINTS <= count; i += box.POINTS, item += box.POINTS * size) {
        const uint32_t held = box.HoldsFour(item);
        // Bit k stands for item i + k, so a mask of 0101 adds the first and third in item order. A
        // zero mask skips the group.
        for (uint32_t k = 0; held != 0 && k < box.POINTS; k++) {
          if ((held >> k & 1u) != 0) add(item + k * size);
        }
      }
    }
    // Takes the rest behind the groups, or the whole leaf for the other corner types.
    for (; i < count; i++, item += size) {
      if (box.Holds(item)) add(item);
    }
    return hit;
  });
  if (any) statistics.GetCounter(HIT_LEAF_COUNTER).Increment();
  if (timed) statistics.GetTimer(SCAN_TIMER).Stop();
  return any;
}

// Behind a leaf's items come its extra items and extra links, which an append moves back by one item.
uint32_t cNodeRecord::TailSize() const {
  const cRTreeHeader& header = *mTreeHeader;
  return header.mLeafExtraItemCount * ItemSize() + header.mLeafExtraLinkCount * static_cast<uint32_t>(sizeof(uint32_t));
}

// Leaves with links of their own are refused, because TailSize does not count such links and
// Append would not move them.
bool cNodeRecord::CanAppend() const {
  const cRTreeHeader& header = *mTreeHeader;
  const uint32_t count = GetItemCount();
  return mIsLeaf && header.mLeafFanoutCapacity == 0 && count < header.mLeafItemCapacity &&
         FIRST_WORD_SIZE + static_cast<uint64_t>(count + 1) * ItemSize() + TailSize() <= mSize;
}

// CanAppend must have returned true, as nothing is checked here.
void cNodeRecord::Append(const cRTreeLeafItem& item) {
  const uint32_t count = GetItemCount();
  uint8_t* end = const_cast<uint8_t*>(Entry(count));
  // The tail moves before the item is written over its old place, and memmove is needed because
  // the ranges may overlap. With five 12-byte items the tail goes from byte 60 behind the first
  // word to byte 72.
  std::memmove(end + ItemSize(), end, TailSize());
  cRecordStream stream(end, ItemSize(), 0);
  item.WriteTo(stream);
  // The flag is set again with the new count; without it SoundLength would reject the leaf.
  const uint32_t first = (count + 1) | LEAF_FLAG;
  std::memcpy(mBytes, &first, sizeof first);
}
