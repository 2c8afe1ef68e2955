// cRTree::Delete and DeleteBox: a walk down every entry whose box meets the box of the delete, which
// removes the matching items where their leaves lie, tightens the boxes above them, drops nodes that fall
// empty and dissolves nodes that fall below their minimum fill (their items go back in through the
// insertion); then the root hands over to an only inner child, freed slots are filled from the end of the
// file, and the dissolved items are inserted again.
//
// Minimum fill: 2/5 of a leaf's capacity, 1/5 of an inner node's (rounded down). A leaf below 2/5 is
// emptied into its neighbours, which keeps a tree thinned by deletes about as compact as one built from
// what is left. Inner nodes go lower because dissolving one sends every point below it through the
// insertion, which places points only; 1/5 still keeps paths short.
#include <cstring>

#include "record/cCornerChoice.h"
#include "stream/cRecordStream.h"
#include "tree/cNodeCompaction.h"
#include "tree/cRTree.h"
#include "validate/cTreeLink.h"

namespace {

const uint32_t LEAF_FILL_FIFTHS = 2;
const uint32_t INNER_FILL_FIFTHS = 1;

// What became of a node the walk went into, for the entry that leads to it.
enum class eChange { NONE, SAME_BOX, NEW_BOX, GONE };

// The walk of one delete, with the box in a form of cRecordCorners.h and, for a delete by value, the value.
template <class Corners>
class cDeletion {
 public:
  cDeletion(cTreeCache& cache, cRTreeHeader& header, cDeleteWork& work, const Corners& box, const int32_t* value)
      : mCache(cache),
        mHeader(header),
        mWork(work),
        mBox(box),
        mValue(value),
        mLayout(cache.GetLayout()),
        mLeafMinimum(header.mLeafItemCapacity * LEAF_FILL_FIFTHS / 5),
        mInnerMinimum(header.mInnerItemCapacity * INNER_FILL_FIFTHS / 5) {}

  // False when damage was met; the nodes changed so far are in the cache then.
  bool Run(uint64_t& removed) {
    Visit(static_cast<uint32_t>(mHeader.mRootIndex), 0);
    removed = mRemoved;
    return mIsSound;
  }

 private:
  eChange Visit(uint32_t link, uint32_t level) {
    if (!cTreeLink::IsConsistent(mHeader, link, level)) return Damaged();
    return (link & LEAF_FLAG) != 0 ? VisitLeaf(link, level) : VisitInner(link, level);
  }

  eChange VisitLeaf(uint32_t link, uint32_t level) {
    const cNodeRecord* peeked = mCache.PeekLeafNode(link);
    if (peeked == nullptr) return Damaged();
    const uint32_t count = peeked->GetItemCount();
    uint32_t first = 0;
    while (first < count && !Matches(peeked->GetItem(first))) first++;
    if (first == count) return eChange::NONE;
    cNodeRecord& leaf = Edit(*peeked, level);
    const uint8_t* entryBox = mWork.EntryBox(level);
    bool touches = false;
    const uint32_t gone = leaf.RemoveItems([&](const uint8_t* item, uint32_t) {
      if (!Matches(item)) return false;
      touches = touches || Touches(item, item, entryBox);
      return true;
    });
    mRemoved += gone;
    mHeader.mLeafItemCount -= gone;
    const uint32_t left = leaf.GetItemCount();
    if (left < mLeafMinimum || left == 0) {
      const uint8_t* items = leaf.GetItem(0);
      mWork.mReinserts.insert(mWork.mReinserts.end(), items, items + left * mLayout.GetLeafItemSize());
      mHeader.mLeafItemCount -= left;
      mWork.mFreed.push_back(link);
      return eChange::GONE;
    }
    if (touches) leaf.GetBox(mWork.NewBox(level));
    if (!mCache.WriteLeafNode(leaf)) return Damaged();
    return touches ? eChange::NEW_BOX : eChange::SAME_BOX;
  }

  // The node is peeked again after every child, whose walk may have moved it out of the cache.
  eChange VisitInner(uint32_t index, uint32_t level) {
    const uint8_t* entryBox = mWork.EntryBox(level);
    uint8_t* childBox = mWork.EntryBox(level + 1);
    const uint32_t boxSize = mLayout.GetInnerItemSize();
    bool changed = false;
    bool touches = false;
    uint32_t j = 0;
    for (;;) {
      const cNodeRecord* node = mCache.PeekNode(index);
      if (node == nullptr) return Damaged();
      j = node->FirstEntryMeeting(j, mBox);
      if (j >= node->GetItemCount()) break;
      std::memcpy(childBox, node->GetItem(j), boxSize);
      const eChange change = Visit(node->GetLink(j), level + 1);
      if (!mIsSound) return eChange::NONE;
      if (change == eChange::NONE || change == eChange::SAME_BOX) {
        changed = changed || change == eChange::SAME_BOX;
        j++;
        continue;
      }
      changed = true;
      touches = touches || Touches(childBox, childBox + mLayout.GetTupleSize(), entryBox);
      node = mCache.PeekNode(index);
      if (node == nullptr) return Damaged();
      cNodeRecord& edited = Edit(*node, level);
      if (change == eChange::NEW_BOX) {
        edited.SetEntryBox(j++, mWork.NewBox(level + 1));
      } else {
        const uint32_t gone = j;
        edited.RemoveItems([gone](const uint8_t*, uint32_t i) { return i == gone; });
        mHeader.mInnerItemCount--;
      }
      if (!mCache.WriteNode(edited)) return Damaged();
    }
    if (!changed) return eChange::NONE;
    if (level == 0) return eChange::SAME_BOX;  // the root has no entry to tighten
    const cNodeRecord* node = mCache.PeekNode(index);
    if (node == nullptr) return Damaged();
    if (node->GetItemCount() < mInnerMinimum || node->GetItemCount() == 0) {
      Dissolve(index, level);
      return mIsSound ? eChange::GONE : eChange::NONE;
    }
    if (!touches) return eChange::SAME_BOX;
    node->GetBox(mWork.NewBox(level));
    return eChange::NEW_BOX;
  }

  // Frees inner node `index` and everything below it; their items wait to go back in.
  void Dissolve(uint32_t index, uint32_t level) {
    std::vector<uint32_t>& pending = mWork.mLinks;
    pending.clear();
    pending.push_back(index);
    std::vector<uint32_t> levels{level};
    while (!pending.empty() && mIsSound) {
      const uint32_t link = pending.back();
      const uint32_t at = levels.back();
      pending.pop_back();
      levels.pop_back();
      if (!cTreeLink::IsConsistent(mHeader, link, at)) {
        Damaged();
        return;
      }
      const bool isLeaf = (link & LEAF_FLAG) != 0;
      const cNodeRecord* node = isLeaf ? mCache.PeekLeafNode(link) : mCache.PeekNode(link);
      if (node == nullptr) {
        Damaged();
        return;
      }
      const uint32_t count = node->GetItemCount();
      if (isLeaf) {
        const uint8_t* items = node->GetItem(0);
        mWork.mReinserts.insert(mWork.mReinserts.end(), items, items + count * mLayout.GetLeafItemSize());
        mHeader.mLeafItemCount -= count;
      } else {
        for (uint32_t j = 0; j < count; j++) {
          pending.push_back(node->GetLink(j));
          levels.push_back(at + 1);
        }
        mHeader.mInnerItemCount -= count;
      }
      mWork.mFreed.push_back(link);
    }
  }

  // The slot itself when the cache lets it be changed in place, else the level's copy of it.
  cNodeRecord& Edit(const cNodeRecord& peeked, uint32_t level) {
    cNodeRecord* slot = mCache.EditSlot(peeked);
    if (slot != nullptr) return *slot;
    cNodeRecord& copy = mWork.Copy(level);
    copy.CopyFrom(peeked);
    return copy;
  }

  bool Matches(const uint8_t* item) const {
    return mBox.Holds(item) && (mValue == nullptr || std::memcmp(item + mLayout.GetTupleSize(), mValue, sizeof *mValue) == 0);
  }

  // A box (low, high) inside the entry box `entry` reaches its border in some coordinate, so that without
  // it the entry may shrink.
  bool Touches(const uint8_t* low, const uint8_t* high, const uint8_t* entry) const {
    const uint32_t tuple = mLayout.GetTupleSize();
    for (uint32_t d = 0; d < mLayout.GetDimension(); d++) {
      const uint32_t offset = mLayout.GetOffset(d);
      const uint32_t length = mLayout.GetLength(d);
      if (std::memcmp(low + offset, entry + offset, length) == 0 ||
          std::memcmp(high + offset, entry + tuple + offset, length) == 0) {
        return true;
      }
    }
    return false;
  }

  eChange Damaged() {
    mIsSound = false;
    return eChange::NONE;
  }

  cTreeCache& mCache;
  cRTreeHeader& mHeader;
  cDeleteWork& mWork;
  const Corners& mBox;
  const int32_t* mValue;  // null: every value
  const cRecordLayout& mLayout;
  const uint32_t mLeafMinimum;   // items a leaf keeps at least
  const uint32_t mInnerMinimum;  // entries an inner node below the root keeps at least
  uint64_t mRemoved = 0;
  bool mIsSound = true;
};

}  // namespace

bool cRTree::Delete(const cTuple& point, int32_t value, uint64_t& removed) { return Remove(point, point, &value, removed); }

bool cRTree::DeleteBox(const cTuple& low, const cTuple& high, uint64_t& removed) {
  return Remove(low, high, nullptr, removed);
}

bool cRTree::Remove(const cTuple& low, const cTuple& high, const int32_t* value, uint64_t& removed) {
  removed = 0;
  if (!HasFile() || IsReadOnly() || IsDamaged() || !mCache.IsOpen() ||
      !IsQueryBox(*mTreeHeader->GetSpaceDescriptor(), low, high)) {
    return false;
  }
  if (!mDeleteWork) mDeleteWork.reset(new cDeleteWork);
  cDeleteWork& work = *mDeleteWork;
  work.Prepare(*mTreeHeader, mCache.GetLayout());
  auto walk = [&](const auto& box) {
    return cDeletion<std::decay_t<decltype(box)>>(mCache, *mTreeHeader, work, box, value).Run(removed);
  };
  if (!cCornerChoice::With(mCache.GetLayout(), low, high, walk)) {
    MarkDamaged();
    return false;
  }
  if (removed == 0) return true;
  return Condense();
}

bool cRTree::Condense() {
  cDeleteWork& work = *mDeleteWork;
  cNodeCompaction compaction(mCache, *mTreeHeader, work);
  const cNodeRecord* root = mCache.PeekNode(static_cast<uint32_t>(mTreeHeader->mRootIndex));
  if (root == nullptr) {
    MarkDamaged();
    return false;
  }
  if (root->GetItemCount() == 0) {
    // Nothing is left below the root: the tree starts again as a new file does.
    compaction.ForgetAll();
    ResetCounts();
    StartEmptyTree();
  } else if (!compaction.LowerRoot() || !compaction.FillFreedSlots()) {
    MarkDamaged();
    return false;
  }
  const uint32_t size = mCache.GetLayout().GetLeafItemSize();
  for (size_t at = 0; at < work.mReinserts.size(); at += size) {
    cRecordStream stream(work.mReinserts.data() + at, size, size);
    if (!work.mItem.ReadFrom(stream) || !Insert(work.mItem)) {
      MarkDamaged();
      return false;
    }
  }
  return !IsDamaged();
}
