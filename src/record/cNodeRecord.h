// A node in the form of its record: the bytes of a cache slot, or a copy the query walk keeps. The cache
// holds nodes this way, a few bytes per coordinate, and the query walk, the leaf scan and the insertion's
// descent read and change them in place; node objects are decoded from it only where an algorithm needs
// one. A record in a slot was validated when it was loaded, or encoded from a node object.
#pragma once

#include <cstdint>
#include <cstring>

#include "node/cObjTreeNode.h"
#include "header/cRTreeHeader.h"
#include "node/cRTreeLeafItem.h"
#include "record/cRecordLayout.h"
#include "common/cTuple.h"
#include "stream/cRecordStream.h"

class cNodeSketch;

class cNodeRecord {
 public:
  static const uint32_t FIRST_WORD_SIZE = cTreeHeader::NODE_FIRST_WORD_SIZE;  // item count and leaf flag
  static const uint32_t LINK_SIZE = cTreeHeader::NODE_LINK_SIZE;
  // Readable bytes behind the room of every record, so that a coordinate of fewer than 4 bytes loads as
  // one whole word (and its mask), and a tuple record as one 16-byte vector, even at the very end.
  static const uint32_t READ_SLACK = 16;

  cNodeRecord() = default;
  cNodeRecord(const cNodeRecord&) = delete;
  cNodeRecord& operator=(const cNodeRecord&) = delete;

  // The record lives in the `size` bytes at `bytes`, which READ_SLACK readable bytes follow; holds no node.
  // No pointer is owned. The bytes need no initial value: a record is always loaded, encoded or copied whole
  // before it is read, so room that is never used is never touched.
  void Init(const cRTreeHeader* header, const cRecordLayout* layout, bool isLeaf, uint8_t* bytes, uint32_t size);
  // The node, its index and its kind of `other`; the access stamp and the dirty flag stay.
  void CopyFrom(const cNodeRecord& other);

  // `node` := the node of this record. False for a record that does not parse as a node of its kind.
  template <class TNode>
  bool Decode(TNode& node) const {
    node.mIndex = mIndex;
    cRecordStream stream(mBytes, mSize, mSize);
    return node.Read(&stream);
  }
  // This record := the record of `node`, zero behind it. False when it does not fit the node size, which
  // leaves an empty record.
  template <class TNode>
  bool Encode(const TNode& node) {
    mIndex = node.mIndex;
    cRecordStream stream(mBytes, mSize, 0);
    const bool fits = node.Write(&stream);
    const uint32_t length = fits ? stream.GetLength() : 0;
    // A record that does not fit may have written anywhere.
    ClearFrom(length, fits ? length : mSize);
    return fits;
  }
  // After bytes up to `written` were filled: zeros from `length` on, clearing only what may not be zero.
  void ClearFrom(uint32_t length, uint32_t written) {
    const uint32_t dirty = written > mZeroFrom ? written : mZeroFrom;
    if (dirty > length) std::memset(mBytes + length, 0, dirty - length);
    mZeroFrom = length;
  }

  // The bytes of the record when they form a node of this record's kind as a node object's Read accepts it:
  // the kind's flag, a count within the capacity, every coordinate within its width, inner boxes ordered,
  // and everything within the node size. 0 for any other bytes.
  uint32_t SoundLength() const;

  uint32_t GetItemCount() const { return FirstWord() & ~LEAF_FLAG; }
  bool IsLeaf() const { return mIsLeaf; }
  uint8_t* GetBytes() { return mBytes; }
  const uint8_t* GetBytes() const { return mBytes; }
  uint32_t GetSize() const { return mSize; }

  // Inner records. The first entry from `start` on whose box meets the ordered box of `corners`, one of
  // cRecordCorners.h for this record's space (cCornerChoice); the item count when none does.
  template <class Corners>
  uint32_t FirstEntryMeeting(uint32_t start, const Corners& corners) const;
  // Calls visit(j) for every entry j whose box meets the ordered box of `corners`, in entry order; a sketch
  // of this record, if given, picks the entries to test.
  template <class Corners, class Visit>
  void ForEachEntryMeeting(const Corners& corners, const cNodeSketch* sketch, Visit visit) const;
  // The first entry whose box holds `point` (closed bounds); the item count when none does.
  uint32_t FirstEntryHolding(const cTuple& point) const;
  uint32_t GetLink(uint32_t j) const;
  void SetLink(uint32_t j, uint32_t link);
  // Coordinate `order` of the low (corner 0) or high (corner 1) corner of entry j; a narrow space only.
  uint32_t GetCornerWord(uint32_t j, uint32_t corner, uint32_t order) const {
    return cRecordLayout::WordAt(Entry(j) + corner * mLayout->GetTupleSize() + mLayout->GetOffset(order), mLayout->GetLength(order));
  }
  // `sketch` := the sketch of this record, with groups if `grouped`; false when it has none (cNodeSketch::Build).
  bool Sketch(cNodeSketch& sketch, bool grouped) const;
  // The bytes of the entries, entry after entry.
  const uint8_t* GetEntryBytes() const { return Entry(0); }
  // Entry j's box := (low, high).
  void SetEntryBox(uint32_t j, const cTuple& low, const cTuple& high);
  // Entry j's box := the inner item record `box` (low corner, then high corner).
  void SetEntryBox(uint32_t j, const uint8_t* box) { std::memcpy(const_cast<uint8_t*>(Entry(j)), box, ItemSize()); }

  // Both kinds. The record of item i: an inner entry's box, or a leaf item's point and value.
  const uint8_t* GetItem(uint32_t i) const { return Entry(i); }
  // The smallest box that holds every item (points, or entry boxes), as an inner item record into `box`;
  // the record must hold an item.
  void GetBox(uint8_t* box) const;
  // Appends the items of `other`, a record of this kind, with their links. False, changing nothing, when
  // they do not fit the capacity or the node size.
  bool AppendItemsOf(const cNodeRecord& other);
  // The inner item record `box` := the smallest box that holds it and the inner item record `other`.
  void UniteBox(uint8_t* box, const uint8_t* other) const;
  // Removes item i = nextGoing(from), then i = nextGoing(i + 1) and so on (with their links) while i is
  // below the item count: `nextGoing(start)` answers the first item from `start` on that goes, or the
  // count, and may read the items from `start` on, which are still in place. The others keep their order,
  // the extras behind them move up and zeros fill the room freed. Answers how many went.
  template <class NextGoing>
  uint32_t RemoveItems(uint32_t from, NextGoing nextGoing);

  // Leaf records. Hands the record of every leaf item whose point lies inside the ordered box of `corners`
  // (closed bounds) to `sink` (a cRecordSink, or the result buffer), counting and timing the scan in the
  // query statistics. False when the sink declined more, which ends the scan. A sketch of this record, if
  // given, picks the items to test.
  template <class Corners, class TSink>
  bool ScanLeaf(const Corners& corners, TSink& sink, const cNodeSketch* sketch = nullptr) const;
  // The first item from `start` on whose point lies inside the box of `corners`; the item count when none does.
  template <class Corners>
  uint32_t FirstItemInside(uint32_t start, const Corners& corners) const;
  // A leaf record without links and with room for one more item takes it in place.
  bool CanAppend() const;
  void Append(const cRTreeLeafItem& item);

  int32_t mIndex = -1;        // node index; -1 when the record holds no node
  uint32_t mAccessStamp = 0;  // the node cache's replacement stamp
  bool mIsDirty = false;      // the cached node differs from its record in the file
  uint32_t mZeroFrom = 0;     // every byte from here to the size is zero; the size when that is not known
  uint64_t mChangeStamp = 0;  // the node cache's stamp of the slot's last change, unique to it; 0 outside it

 private:
  uint32_t FirstWord() const {
    uint32_t first;
    std::memcpy(&first, mBytes, sizeof first);
    return first;
  }
  uint32_t ItemSize() const { return mIsLeaf ? mLayout->GetLeafItemSize() : mLayout->GetInnerItemSize(); }
  // The bytes of this record, which is sound.
  uint32_t Length() const;
  const uint8_t* Entry(uint32_t j) const { return mBytes + FIRST_WORD_SIZE + j * ItemSize(); }
  uint32_t TailSize() const;
  // Every coordinate of the `count` items from `item` on lies within its width, and each inner box is ordered
  // when `ordered` asks for it.
  bool ItemsFit(const uint8_t* item, uint32_t count, bool ordered) const;
  const cRTreeHeader* mTreeHeader = nullptr;
  const cRecordLayout* mLayout = nullptr;
  bool mIsLeaf = false;
  uint8_t* mBytes = nullptr;  // mSize bytes: the record, then zeros
  uint32_t mSize = 0;
};

#include "record/cNodeRecord.inl"
