/*
 * Reads and edits tree nodes as raw bytes: a first word with item count and leaf flag, the items,
 * their links, then extra items and extra links. Nearly every position follows from the count in
 * that first word, so an edit that adds items moves the parts behind them first and writes the new
 * count last. SoundLength checks the bytes against the header's capacities and the layout; the
 * other methods take the count as it stands. Edits that lengthen the record also raise mZeroFrom,
 * so that a later ClearFrom still wipes all that was written.
 */
#include "record/cNodeRecord.h"

#include <algorithm>

#include "record/cCornerChoice.h"
#include "common/cAssert.h"

void cNodeRecord::Init(const cRTreeHeader* header, const cRecordLayout* layout, bool isLeaf, uint8_t* bytes,
                       uint32_t size) {
  mTreeHeader = header;
  mLayout = layout;
  mIsLeaf = isLeaf;
  mBytes = bytes;
  mSize = size;
  mIndex = -1;
  mIsDirty = false;
  // Nothing is known of the bytes yet, so the first Encode clears everything behind its record up
  // to the end of the room.
  mZeroFrom = size;
}

void cNodeRecord::CopyFrom(const cNodeRecord& other) {
  KELVARA_ASSERT(other.mSize == mSize, "other.GetSize() == GetSize()", "cNodeRecord");
  mTreeHeader = other.mTreeHeader;
  mLayout = other.mLayout;
  mIsLeaf = other.mIsLeaf;
  mIndex = other.mIndex;
  // The whole room is copied, zeros included, which is why the other record's mZeroFrom holds here
  // as well.
  std::memcpy(mBytes, other.mBytes, mSize);
  mZeroFrom = other.mZeroFrom;
}

// Adds up the parts without comparing them with mSize; SoundLength does the same sum with checks,
// in 64 bits.
uint32_t cNodeRecord::Length() const {
  const cRTreeHeader& header = *mTreeHeader;
  const uint32_t count = GetItemCount();
  const uint32_t extraItems = mIsLeaf ? header.mLeafExtraItemCount : header.mInnerExtraItemCount;
  const uint32_t extraLinks = mIsLeaf ? header.mLeafExtraLinkCount : header.mInnerExtraLinkCount;
  const uint32_t links = header.GetLinkCount(mIsLeaf, count) + extraLinks;
  return FIRST_WORD_SIZE + (count + extraItems) * ItemSize() + links * LINK_SIZE;
}

#if defined(KELVARA_NARROW_BOX)
static_assert(cNarrowBox<3, 1>::LOAD_SIZE <= cNodeRecord::READ_SLACK, "a tuple record loads whole at a record's end");
#endif

uint32_t cNodeRecord::FirstEntryHolding(const cTuple& point) const {
  const uint32_t count = GetItemCount();
  const uint32_t tuple = mLayout->GetTupleSize();
  const uint32_t size = ItemSize();
  const uint8_t* first = Entry(0);
  // Generic, because cCornerChoice picks the type of the corners; the loop is compiled once for
  // each form it may pick. The point is passed as both corners, so a box that meets this box of no
  // extent holds the point.
  auto run = [&](const auto& corners) {
    uint32_t j = 0;
    for (const uint8_t* entry = first; j < count && !corners.IsWithin(entry, entry + tuple); entry += size) j++;
    return j;
  };
  return cCornerChoice::With(*mLayout, point, point, run);
}

// Each part's room is tested before its items are read, so a wrong count cannot lead the checks
// past the node size. The sums run in 64 bits so that large counts do not wrap round.
uint32_t cNodeRecord::SoundLength() const {
  const cRTreeHeader& header = *mTreeHeader;
  const uint64_t size = mSize;
  if (size < FIRST_WORD_SIZE) return 0;
  const uint32_t first = FirstWord();
  const uint32_t count = first & ~LEAF_FLAG;
  const uint32_t capacity = mIsLeaf ? header.mLeafItemCapacity : header.mInnerItemCapacity;
  if (((first & LEAF_FLAG) != 0) != mIsLeaf || count > capacity) return 0;
  const uint64_t itemSize = ItemSize();
  uint64_t length = FIRST_WORD_SIZE + count * itemSize;
  if (length > size || !ItemsFit(Entry(0), count, !mIsLeaf)) return 0;
  // The links of the node as it is, as many as the node object carries at most.
  const uint64_t links = header.GetLinkCount(mIsLeaf, count);
  const uint64_t linkRoom =
      static_cast<uint64_t>(mIsLeaf ? header.mLeafFanoutCapacity : header.mInnerFanoutCapacity) + header.mOverflowItemCount;
  if (links > linkRoom) return 0;
  // The room for the links is tested together with that of the extra items, before those are read.
  length += links * LINK_SIZE;
  const uint32_t extraItems = mIsLeaf ? header.mLeafExtraItemCount : header.mInnerExtraItemCount;
  const uint32_t extraLinks = mIsLeaf ? header.mLeafExtraLinkCount : header.mInnerExtraLinkCount;
  const uint8_t* extras = mBytes + length;
  length += extraItems * itemSize;
  // Extra items are checked for width only, not for the order of their corners, even in an inner
  // node.
  if (length > size || !ItemsFit(extras, extraItems, false)) return 0;
  length += static_cast<uint64_t>(extraLinks) * LINK_SIZE;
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
      // The first differing byte from the top settles the coordinate. A low corner of bytes 00 01
      // (256) over a high corner of FF 00 (255) fails at the top byte, 1 over 0; equal corners
      // pass.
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

uint32_t cNodeRecord::GetLink(uint32_t j) const {
  uint32_t link;
  // Links begin where the item after the last would, so the count must be right before a link is
  // read or written. memcpy serves because that place need not be aligned.
  std::memcpy(&link, Entry(GetItemCount()) + j * sizeof link, sizeof link);
  return link;
}

void cNodeRecord::SetLink(uint32_t j, uint32_t link) {
  std::memcpy(const_cast<uint8_t*>(Entry(GetItemCount())) + j * sizeof link, &link, sizeof link);
}

namespace {

// As the little-endian coordinate records of `length` bytes at `a` and `b` compare: from the top byte down.
bool IsBelow(const uint8_t* a, const uint8_t* b, uint32_t length) {
  for (uint32_t k = length; k-- > 0;) {
    if (a[k] != b[k]) return a[k] < b[k];
  }
  // Equal numbers are not below each other, so a tie leaves a box corner as it is.
  return false;
}

}  // namespace

void cNodeRecord::GetBox(uint8_t* box) const {
  const cRecordLayout& layout = *mLayout;
  const uint32_t tuple = layout.GetTupleSize();
  const uint32_t count = GetItemCount();
  const uint32_t high = mIsLeaf ? 0 : tuple;  // a point is its own high corner
  if (layout.IsNarrow()) {
    // Coordinate by coordinate in words, as cRecordLayout::WordAt reads them.
    const uint32_t size = ItemSize();
    for (uint32_t d = 0; d < layout.GetDimension(); d++) {
      const uint32_t offset = layout.GetOffset(d);
      const uint32_t length = layout.GetLength(d);
      const uint8_t* item = Entry(0) + offset;
      // The first item seeds both corners and the loop starts at the second. Points (3, 9) and (5,
      // 2) give the low corner (3, 2) and the high corner (5, 9).
      uint32_t low = cRecordLayout::WordAt(item, length);
      uint32_t top = cRecordLayout::WordAt(item + high, length);
      for (uint32_t i = 1; i < count; i++) {
        item += size;
        low = std::min(low, cRecordLayout::WordAt(item, length));
        top = std::max(top, cRecordLayout::WordAt(item + high, length));
      }
      // Only the coordinate's own bytes, the lowest of the little-endian word, are stored, so its
      // neighbours in the box stay intact.
      std::memcpy(box + offset, &low, length);
      std::memcpy(box + tuple + offset, &top, length);
    }
    return;
  }
  // Coordinates too wide for a word are compared bytewise inside the box itself, which starts as
  // the first item; a leaf's point is copied to both corners.
  std::memcpy(box, Entry(0), tuple);
  std::memcpy(box + tuple, Entry(0) + high, tuple);
  for (uint32_t i = 1; i < count; i++) {
    const uint8_t* item = Entry(i);
    for (uint32_t d = 0; d < layout.GetDimension(); d++) {
      const uint32_t offset = layout.GetOffset(d);
      const uint32_t length = layout.GetLength(d);
      if (IsBelow(item + offset, box + offset, length)) std::memcpy(box + offset, item + offset, length);
      if (IsBelow(box + tuple + offset, item + high + offset, length)) {
        std::memcpy(box + tuple + offset, item + high + offset, length);
      }
    }
  }
}

void cNodeRecord::UniteBox(uint8_t* box, const uint8_t* other) const {
  const cRecordLayout& layout = *mLayout;
  const uint32_t tuple = layout.GetTupleSize();
  for (uint32_t d = 0; d < layout.GetDimension(); d++) {
    const uint32_t offset = layout.GetOffset(d);
    const uint32_t length = layout.GetLength(d);
    // The low corner only ever moves down and the high corner up; an `other` inside the box
    // changes nothing.
    if (IsBelow(other + offset, box + offset, length)) std::memcpy(box + offset, other + offset, length);
    if (IsBelow(box + tuple + offset, other + tuple + offset, length)) {
      std::memcpy(box + tuple + offset, other + tuple + offset, length);
    }
  }
}

// Behind the items come their links, the links beyond them and the extras; each part moves back by the
// room the new items take, the last part first, so that no part overwrites one still to move.
bool cNodeRecord::AppendItemsOf(const cNodeRecord& other) {
  const cRTreeHeader& header = *mTreeHeader;
  const uint32_t count = GetItemCount();
  const uint32_t added = other.GetItemCount();
  const uint32_t capacity = mIsLeaf ? header.mLeafItemCapacity : header.mInnerItemCapacity;
  if (other.mIsLeaf != mIsLeaf || count + added > capacity) return false;
  const uint32_t size = ItemSize();
  const uint32_t word = static_cast<uint32_t>(sizeof(uint32_t));
  const uint32_t links = header.GetLinkCount(mIsLeaf, count);
  // At most one link belongs to each item; the rest lie beyond. With 3 items and 4 links, 3 are
  // the items' own and 1 is beyond; adding 2 items with 2 links of their own must then give 6
  // links, or the append is refused below.
  const uint32_t ownItemLinks = std::min(links, count);
  const uint32_t addedItemLinks = std::min(header.GetLinkCount(mIsLeaf, added), added);
  const uint32_t beyond = links - ownItemLinks;
  const uint32_t newLinks = header.GetLinkCount(mIsLeaf, count + added);
  if (newLinks != ownItemLinks + addedItemLinks + beyond) return false;
  const uint32_t oldLength = Length();
  const uint32_t tail = oldLength - (FIRST_WORD_SIZE + count * size + links * word);
  // The last refusal; from here on bytes move.
  if (static_cast<uint64_t>(oldLength) + added * size + addedItemLinks * word > mSize) return false;
  uint8_t* const oldLinks = mBytes + FIRST_WORD_SIZE + count * size;
  uint8_t* const newLinksAt = mBytes + FIRST_WORD_SIZE + (count + added) * size;
  std::memmove(newLinksAt + newLinks * word, oldLinks + links * word, tail);
  std::memmove(newLinksAt + (ownItemLinks + addedItemLinks) * word, oldLinks + ownItemLinks * word, beyond * word);
  std::memmove(newLinksAt, oldLinks, ownItemLinks * word);
  // Only the links of the other record's items come along; its links beyond them and its extras
  // stay behind.
  std::memcpy(newLinksAt + ownItemLinks * word, other.Entry(added), addedItemLinks * word);
  // The new items start where the old links did, which have moved away by now.
  std::memcpy(oldLinks, other.Entry(0), added * size);
  const uint32_t first = (count + added) | (mIsLeaf ? LEAF_FLAG : 0u);
  std::memcpy(mBytes, &first, sizeof first);
  // Length reads the count just written, so this is the end of the grown record.
  mZeroFrom = std::max(mZeroFrom, Length());
  return true;
}

void cNodeRecord::SetEntryBox(uint32_t j, const cTuple& low, const cTuple& high) {
  cRecordStream stream(const_cast<uint8_t*>(Entry(j)), mLayout->GetInnerItemSize(), 0);
  low.WriteTo(stream);
  high.WriteTo(stream);
}

// Behind a leaf's items come its extra items and extra links, which an append moves back by one item.
uint32_t cNodeRecord::TailSize() const {
  // Counts by the leaf fields of the header, so it holds for leaf records only.
  const cRTreeHeader& header = *mTreeHeader;
  return header.mLeafExtraItemCount * ItemSize() + header.mLeafExtraLinkCount * LINK_SIZE;
}

bool cNodeRecord::CanAppend() const {
  const cRTreeHeader& header = *mTreeHeader;
  const uint32_t count = GetItemCount();
  // A fanout capacity of 0 means no links between the items and the tail. With 9 items of 20 bytes
  // and a tail of 12, one more item needs 10 * 20 + 12 = 212 bytes behind the first word.
  return mIsLeaf && header.mLeafFanoutCapacity == 0 && count < header.mLeafItemCapacity &&
         FIRST_WORD_SIZE + static_cast<uint64_t>(count + 1) * ItemSize() + TailSize() <= mSize;
}

// Tests nothing itself: CanAppend must have answered true for the record as it is now.
void cNodeRecord::Append(const cRTreeLeafItem& item) {
  const uint32_t count = GetItemCount();
  uint8_t* end = const_cast<uint8_t*>(Entry(count));
  // The tail must leave before the item is written over its old place; the two ranges may overlap,
  // hence memmove.
  std::memmove(end + ItemSize(), end, TailSize());
  cRecordStream stream(end, ItemSize(), 0);
  item.WriteTo(stream);
  const uint32_t first = (count + 1) | LEAF_FLAG;
  std::memcpy(mBytes, &first, sizeof first);
  mZeroFrom = std::max(mZeroFrom, Length());
}
