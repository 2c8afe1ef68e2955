// A node object: one node of the tree plus room for the items about to be split off. Inner and leaf
// nodes share this code; `mIsLeaf` picks the header figures of the kind. Objects are sized once by Init
// and then reused by copy, record read and record write, none of which allocates.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "node/cObjTreeNode.h"
#include "header/cRTreeHeader.h"
#include "common/cArray.h"
#include "common/cBitString.h"
#include "common/cAssert.h"
#include "stream/cCharStream.h"
#include "stream/cRecordStream.h"
#include "stream/cStream.h"

template <class TItem>
class cCommonRTreeNode : public cObjTreeNode {
 public:
  cCommonRTreeNode() = default;
  cCommonRTreeNode(const cCommonRTreeNode&) = delete;
  // Copies the live content in item order; the header, the access stamp and the dirty flag stay.
  cCommonRTreeNode& operator=(const cCommonRTreeNode& other);

  // Sizes the object for the header and the kind; the item count is left to the holder.
  void Init(const cRTreeHeader* header, bool isLeaf);
  // Appends the node record; true when every stream write succeeded.
  bool Write(cStream* stream) const { return WriteRecord(*stream); }
  // Reads a node record of this object's kind. False for a short, damaged or foreign record, which
  // leaves an empty node. Clears the dirty flag either way.
  bool Read(cStream* stream) { return ReadRecord(*stream); }
  // The same through a memory stream, whose final operations the record's fields then call directly.
  bool Write(cCharStream* stream) const { return WriteRecord(*stream); }
  bool Read(cCharStream* stream) { return ReadRecord(*stream); }
  bool Write(cRecordStream* stream) const { return WriteRecord(*stream); }
  bool Read(cRecordStream* stream) { return ReadRecord(*stream); }
  // Links the node record carries.
  uint32_t GetLinkCount() const;
  void Print(int mode) const;

  // Inner nodes always carry links; leaves only with a fanout capacity.
  bool HasLinks() const { return !mIsLeaf || mTreeHeader->mLeafFanoutCapacity != 0; }
  // Puts a copy of `item` into the first free slot and places it at `position`, moving the item references
  // and links from there on up by one. `link` is kept only when the node carries links.
  void InsertEntry(uint32_t position, const TItem& item, uint32_t link);
  void AppendItem(const TItem& item, uint32_t link) { InsertEntry(mItemCount, item, link); }
  // Stable sort by coordinate `order` of the tuple `tupleOf` picks from each item; links go along. A stable
  // order is unique, so this merge sort leaves exactly the order of the neighbour exchanges it replaces.
  template <class TupleOf>
  void SortItemsBy(uint32_t order, TupleOf tupleOf);
  // Empties both parts, then appends each item, in order, to `first` when `inFirst(item, position)` holds
  // and to `second` otherwise.
  template <class InFirst>
  void Partition(cCommonRTreeNode& first, cCommonRTreeNode& second, InFirst inFirst) const;
  // This node's items and links := those of `source`, in its order.
  void TakeItems(const cCommonRTreeNode& source);

  uint32_t GetItemCapacity() const;
  uint32_t GetFanoutCapacity() const;
  uint32_t GetExtraItemCount() const;
  uint32_t GetExtraLinkCount() const;

  const cRTreeHeader* mTreeHeader = nullptr;  // not owned; sizes the node
  int32_t mIndex = -1;                        // file slot of the node; -1 when the object holds none
  uint32_t mItemCount = 0;
  cArray<TItem*> mItems;         // the items in their order, pointing into mItemStorage
  cArray<TItem> mItemStorage;    // item capacity + mOverflowItemCount objects
  cArray<uint32_t> mLinks;       // link i belongs to item i; LEAF_FLAG marks a leaf child
  cArray<TItem> mExtraItems;     // carried through copy and record, never interpreted
  cArray<uint32_t> mExtraLinks;  // carried through copy and record, never interpreted
  cArray<TItem*> mSortItems;     // the sort's second run of item references
  cArray<uint32_t> mSortLinks;   // and of links
  cArray<uint64_t> mSortKeys;    // a one-word sort's keys: the coordinate above the item's position
  uint32_t mAccessStamp = 0;     // the node cache's replacement stamp
  bool mIsLeaf = false;
  bool mIsDirty = false;  // the cached node differs from its record in the file

 private:
  // mItems[i] := &mItemStorage[i] for every slot, so the free slots stay distinct after a copy or a read.
  void ResetItemOrder();
  // The stable merge sort of SortItemsBy by the number `keyOf` gives each item.
  template <class KeyOf>
  void MergeSortBy(KeyOf keyOf);
  template <class TStream>
  bool WriteRecord(TStream& stream) const;
  template <class TStream>
  bool ReadRecord(TStream& stream);
  // The record after its first word: the items, links, extra items and extra links.
  template <class TStream>
  bool ReadBody(TStream& stream);
};

template <class TItem>
uint32_t cCommonRTreeNode<TItem>::GetItemCapacity() const {
  return mIsLeaf ? mTreeHeader->mLeafItemCapacity : mTreeHeader->mInnerItemCapacity;
}

template <class TItem>
uint32_t cCommonRTreeNode<TItem>::GetFanoutCapacity() const {
  return mIsLeaf ? mTreeHeader->mLeafFanoutCapacity : mTreeHeader->mInnerFanoutCapacity;
}

template <class TItem>
uint32_t cCommonRTreeNode<TItem>::GetExtraItemCount() const {
  return mIsLeaf ? mTreeHeader->mLeafExtraItemCount : mTreeHeader->mInnerExtraItemCount;
}

template <class TItem>
uint32_t cCommonRTreeNode<TItem>::GetExtraLinkCount() const {
  return mIsLeaf ? mTreeHeader->mLeafExtraLinkCount : mTreeHeader->mInnerExtraLinkCount;
}

template <class TItem>
uint32_t cCommonRTreeNode<TItem>::GetLinkCount() const {
  return mTreeHeader->GetLinkCount(mIsLeaf, mItemCount);
}

template <class TItem>
void cCommonRTreeNode<TItem>::InsertEntry(uint32_t position, const TItem& item, uint32_t link) {
  const bool links = HasLinks();
  TItem* freeSlot = mItems[mItemCount];
  for (uint32_t i = mItemCount; i > position; i--) {
    mItems[i] = mItems[i - 1];
    if (links) mLinks[i] = mLinks[i - 1];
  }
  mItems[position] = freeSlot;
  *freeSlot = item;
  if (links) mLinks[position] = link;
  mItemCount++;
}

template <class TItem>
template <class TupleOf>
void cCommonRTreeNode<TItem>::SortItemsBy(uint32_t order, TupleOf tupleOf) {
  const int32_t bits = mTreeHeader->GetSpaceDescriptor()->GetBitSize(order);
  if (bits < 1 || bits > 32) {
    MergeSortBy([&](const TItem& item) -> const cBitString& { return tupleOf(item).GetValue(order); });
    return;
  }
  // A one-word coordinate above the item's position makes every key distinct, so any sort of the keys
  // gives the stable order.
  const bool links = HasLinks();
  const uint32_t count = mItemCount;
  KELVARA_ASSERT(count <= mSortKeys.Count() && (!links || count <= mLinks.Count()), "Index < (int)m_Count",
                 "common/cArray");
  uint64_t* keys = mSortKeys.GetArray();
  TItem** items = mItems.GetArray();
  uint32_t* itemLinks = mLinks.GetArray();
  for (uint32_t i = 0; i < count; i++) {
    keys[i] = static_cast<uint64_t>(tupleOf(*items[i]).GetValue(order).GetLowWord()) << 32 | i;
  }
  std::sort(keys, keys + count);
  TItem** sorted = mSortItems.GetArray();
  uint32_t* sortedLinks = mSortLinks.GetArray();
  for (uint32_t k = 0; k < count; k++) {
    const uint32_t from = static_cast<uint32_t>(keys[k]);
    sorted[k] = items[from];
    if (links) sortedLinks[k] = itemLinks[from];
  }
  std::copy_n(sorted, count, items);
  if (links) std::copy_n(sortedLinks, count, itemLinks);
}

template <class TItem>
template <class KeyOf>
void cCommonRTreeNode<TItem>::MergeSortBy(KeyOf keyOf) {
  const bool links = HasLinks();
  const uint32_t count = mItemCount;
  KELVARA_ASSERT(count <= mItems.Count() && (!links || count <= mLinks.Count()), "Index < (int)m_Count",
                 "common/cArray");
  TItem** from = mItems.GetArray();
  TItem** to = mSortItems.GetArray();
  uint32_t* fromLinks = mLinks.GetArray();
  uint32_t* toLinks = mSortLinks.GetArray();
  const auto below = [&](const TItem* a, const TItem* b) { return keyOf(*a) < keyOf(*b); };
  // Bottom up: runs of `width` merge pairwise into the other array, the left run winning ties.
  for (uint32_t width = 1; width < count; width *= 2) {
    for (uint32_t low = 0; low < count; low += 2 * width) {
      const uint32_t middle = std::min(low + width, count), high = std::min(low + 2 * width, count);
      uint32_t left = low, right = middle;
      for (uint32_t k = low; k < high; k++) {
        const bool takeRight = right < high && (left == middle || below(from[right], from[left]));
        const uint32_t taken = takeRight ? right++ : left++;
        to[k] = from[taken];
        if (links) toLinks[k] = fromLinks[taken];
      }
    }
    std::swap(from, to);
    std::swap(fromLinks, toLinks);
  }
  if (from != mItems.GetArray()) {
    std::copy_n(from, count, mItems.GetArray());
    if (links) std::copy_n(fromLinks, count, mLinks.GetArray());
  }
}

template <class TItem>
template <class InFirst>
void cCommonRTreeNode<TItem>::Partition(cCommonRTreeNode& first, cCommonRTreeNode& second, InFirst inFirst) const {
  const bool links = HasLinks();
  first.mItemCount = 0;
  second.mItemCount = 0;
  for (uint32_t i = 0; i < mItemCount; i++) {
    cCommonRTreeNode& part = inFirst(*mItems[i], i) ? first : second;
    part.AppendItem(*mItems[i], links ? mLinks[i] : 0);
  }
}

template <class TItem>
void cCommonRTreeNode<TItem>::TakeItems(const cCommonRTreeNode& source) {
  const bool links = HasLinks();
  for (uint32_t i = 0; i < source.mItemCount; i++) {
    *mItems[i] = *source.mItems[i];
    if (links) mLinks[i] = source.mLinks[i];
  }
  mItemCount = source.mItemCount;
}

template <class TItem>
void cCommonRTreeNode<TItem>::Init(const cRTreeHeader* header, bool isLeaf) {
  mTreeHeader = header;
  mItems.Resize(0);
  mItemStorage.Resize(0);
  mLinks.Resize(0);
  mExtraItems.Resize(0);
  mExtraLinks.Resize(0);
  mIsLeaf = isLeaf;

  const uint32_t overflow = header->mOverflowItemCount;
  const uint32_t slots = GetItemCapacity() + overflow;
  mItemStorage.Resize(slots);
  mItems.Resize(slots);
  // Everything starts zeroed: a record read fills only the low bytes of each coordinate word, and links
  // and extras reach the file before anything sets them.
  for (uint32_t i = 0; i < slots; i++) {
    mItemStorage[i].Resize(header);
    mItemStorage[i].Clear();
  }
  ResetItemOrder();
  mLinks.Resize(GetFanoutCapacity() + overflow);
  for (uint32_t i = 0; i < mLinks.Count(); i++) mLinks[i] = 0;
  mExtraItems.Resize(GetExtraItemCount());
  for (uint32_t i = 0; i < mExtraItems.Count(); i++) {
    mExtraItems[i].Resize(header);
    mExtraItems[i].Clear();
  }
  mExtraLinks.Resize(GetExtraLinkCount());
  for (uint32_t i = 0; i < mExtraLinks.Count(); i++) mExtraLinks[i] = 0;
  mSortItems.Resize(0);
  mSortItems.Resize(mItems.Count());
  mSortLinks.Resize(0);
  mSortLinks.Resize(mLinks.Count());
  mSortKeys.Resize(0);
  mSortKeys.Resize(mItems.Count());
}

template <class TItem>
cCommonRTreeNode<TItem>& cCommonRTreeNode<TItem>::operator=(const cCommonRTreeNode& other) {
  if (this == &other) return *this;
  mIndex = other.mIndex;
  mItemCount = other.mItemCount;
  mIsLeaf = other.mIsLeaf;
  // Each array's bound is checked once; the loops then run on its elements directly.
  KELVARA_ASSERT(mItemCount <= mItemStorage.Count(), "Index < (int)m_Count", "common/cArray");
  TItem* storage = mItemStorage.GetArray();
  TItem* const* items = other.mItems.GetArray();
  for (uint32_t i = 0; i < mItemCount; i++) storage[i] = *items[i];
  ResetItemOrder();
  const uint32_t links = GetLinkCount();
  KELVARA_ASSERT(links <= mLinks.Count() && links <= other.mLinks.Count(), "Index < (int)m_Count", "common/cArray");
  std::copy_n(other.mLinks.GetArray(), links, mLinks.GetArray());
  const uint32_t extraItems = mExtraItems.Count();
  const uint32_t extraLinks = mExtraLinks.Count();
  KELVARA_ASSERT(extraItems <= other.mExtraItems.Count() && extraLinks <= other.mExtraLinks.Count(),
                 "Index < (int)m_Count", "common/cArray");
  std::copy_n(other.mExtraItems.GetArray(), extraItems, mExtraItems.GetArray());
  std::copy_n(other.mExtraLinks.GetArray(), extraLinks, mExtraLinks.GetArray());
  return *this;
}

template <class TItem>
void cCommonRTreeNode<TItem>::ResetItemOrder() {
  KELVARA_ASSERT(mItems.Count() <= mItemStorage.Count(), "Index < (int)m_Count", "common/cArray");
  TItem** items = mItems.GetArray();
  TItem* storage = mItemStorage.GetArray();
  for (uint32_t i = 0; i < mItems.Count(); i++) items[i] = storage + i;
}

template <class TItem>
template <class TStream>
bool cCommonRTreeNode<TItem>::WriteRecord(TStream& stream) const {
  const uint32_t first = mItemCount | (mIsLeaf ? LEAF_FLAG : 0u);
  bool ok = stream.Write(&first, sizeof first);
  for (uint32_t i = 0; i < mItemCount; i++) ok = mItems[i]->WriteTo(stream) && ok;
  const uint32_t links = GetLinkCount();
  if (links != 0) {
    KELVARA_ASSERT(links <= mLinks.Count(), "GetLinkCount() <= mLinks.Count()", "cCommonRTreeNode");
    ok = stream.Write(mLinks.GetArray(), links * sizeof(uint32_t)) && ok;
  }
  for (uint32_t i = 0; i < mExtraItems.Count(); i++) ok = mExtraItems[i].WriteTo(stream) && ok;
  if (mExtraLinks.Count() != 0) {
    ok = stream.Write(mExtraLinks.GetArray(), mExtraLinks.Count() * sizeof(uint32_t)) && ok;
  }
  return ok;
}

template <class TItem>
template <class TStream>
bool cCommonRTreeNode<TItem>::ReadRecord(TStream& stream) {
  mIsDirty = false;
  uint32_t first = 0;
  bool ok = stream.Read(&first, sizeof first);
  if (ok) {
    mItemCount = first & ~LEAF_FLAG;
    ok = ((first & LEAF_FLAG) != 0) == mIsLeaf && mItemCount <= GetItemCapacity() &&
         mItemCount <= mItemStorage.Count() && ReadBody(stream);
  }
  if (!ok) mItemCount = 0;
  return ok;
}

template <class TItem>
template <class TStream>
bool cCommonRTreeNode<TItem>::ReadBody(TStream& stream) {
  ResetItemOrder();
  TItem* storage = mItemStorage.GetArray();  // the caller checked the count against the storage
  for (uint32_t i = 0; i < mItemCount; i++) {
    if (!storage[i].ReadFrom(stream) || !storage[i].IsOrdered()) return false;
  }
  const uint32_t links = GetLinkCount();
  if (links > mLinks.Count()) return false;
  if (links != 0 && !stream.Read(mLinks.GetArray(), links * sizeof(uint32_t))) return false;
  for (uint32_t i = 0; i < mExtraItems.Count(); i++) {
    if (!mExtraItems[i].ReadFrom(stream)) return false;
  }
  return mExtraLinks.Count() == 0 || stream.Read(mExtraLinks.GetArray(), mExtraLinks.Count() * sizeof(uint32_t));
}

template <class TItem>
void cCommonRTreeNode<TItem>::Print(int mode) const {
  std::printf("|| %d | %d ||", static_cast<int>(mIndex), static_cast<int>(mItemCount));
  for (uint32_t i = 0; i < mItemCount; i++) {
    std::printf(" ");
    mItems[i]->Print(mode);
    std::printf(" |\n");
  }
  std::printf("|\n");
}
