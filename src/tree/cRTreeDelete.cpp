// cRTree::Delete and DeleteBox: a walk down every entry whose box meets the box of the delete, which
// removes the matching items where their leaves lie, tightens the boxes above them to what is below and
// drops nodes that fall empty. A node that falls below its minimum fill joins the sibling under the same
// parent whose box grows least among those with room for its items. When none has room, a node of a few
// items is dissolved and they go back in through the insertion (Guttman's condense-tree); a larger one
// stays as it is until a later delete finds it a sibling. Then the root hands over to an only inner child,
// freed slots take the nodes from the end of the file, and dissolved items are inserted again.
//
// Minimum fill: 2/5 of the capacity for a leaf, 1/10 for an inner node. Below it a leaf joins a sibling,
// which keeps a tree thinned by deletes about as compact as one built from what is left (half the points
// deleted leave a file of about half the size), and the joined leaf stays below capacity, so it does not
// split at the next insert. Inner nodes join only when nearly empty: every query that reaches one scans
// all of its entries, so joining two halves doubles the scan for the queries that meet one of them, and
// the insertion leaves inner nodes far below 2/5 anyway (a tree built from half of 1 M points fills them
// to about a third). At 2/5 the inner nodes of a tree with half its points deleted held twice the entries
// of the fresh tree's, and its queries took 1.35 to 1.4 times the instructions; at 1/10 they take the same.
// A sibling rather than the insertion takes the items because the insertion, for a point outside every
// entry of a node, weighs every entry against every other: a few hundred items sent through it cost as
// much as a hundred thousand deletes. A dissolved node's leaf items go through the insertion
// rather than its subtrees at their level, because the insertion places points only.
#include <algorithm>
#include <cstring>

#include "record/cCornerChoice.h"
#include "record/cRecordLayout.h"
#include "stream/cRecordStream.h"
#include "tree/cNodeCompaction.h"
#include "tree/cRTree.h"
#include "validate/cTreeLink.h"

namespace {

const uint32_t LEAF_FILL_FIFTHS = 2;   // the minimum fill of a leaf below the root, of its capacity
const uint32_t INNER_FILL_PARTS = 10;  // an inner node below the root keeps at least 1/10 of its capacity
// A node below its fill that no sibling takes is dissolved only when it holds at most this share of its
// capacity (or one item), so that the insertion takes few items; a larger one waits for a later delete.
const uint32_t TINY_PARTS = 10;

// What became of a node the walk went into, for the entry that leads to it. UNDERFULL: below its minimum
// fill, with its box in the level's new box.
enum class eChange { NONE, SAME_BOX, NEW_BOX, GONE, UNDERFULL };
// Siblings a node below its minimum fill tries, least growing first.
const uint32_t SIBLINGS_TRIED = 8;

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
        mInnerMinimum(header.mInnerItemCapacity / INNER_FILL_PARTS) {}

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
    const uint32_t first = NextGoing(*peeked, 0);
    if (first == peeked->GetItemCount()) return eChange::NONE;
    cNodeRecord& leaf = Edit(*peeked, level);
    const uint8_t* entryBox = mWork.EntryBox(level);
    const uint32_t count = leaf.GetItemCount();
    bool touches = false;
    const uint32_t gone = leaf.RemoveItems(first, [&](uint32_t start) {
      const uint32_t i = NextGoing(leaf, start);
      touches = touches || (i < count && Touches(leaf.GetItem(i), leaf.GetItem(i), entryBox));
      return i;
    });
    mRemoved += gone;
    mHeader.mLeafItemCount -= gone;
    const uint32_t left = leaf.GetItemCount();
    if (left == 0) {
      mWork.mFreed.push_back(link);
      return eChange::GONE;
    }
    const bool underfull = left < mLeafMinimum;
    if (touches || underfull) leaf.GetBox(mWork.NewBox(level));
    if (!mCache.WriteLeafNode(leaf)) return Damaged();
    if (underfull) return eChange::UNDERFULL;
    return touches ? eChange::NEW_BOX : eChange::SAME_BOX;
  }

  // The node is peeked again after every child, whose walk may have moved it out of the cache; the peek that
  // ends the scan serves what follows it.
  eChange VisitInner(uint32_t index, uint32_t level) {
    const uint8_t* entryBox = mWork.EntryBox(level);
    uint8_t* childBox = mWork.EntryBox(level + 1);
    const uint32_t boxSize = mLayout.GetInnerItemSize();
    bool changed = false;
    bool touches = false;
    uint32_t j = 0;
    const cNodeRecord* node = nullptr;
    for (;;) {
      node = mCache.PeekNode(index);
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
      if (change == eChange::UNDERFULL) {
        if (!Join(index, j, level)) return eChange::NONE;
        continue;
      }
      node = mCache.PeekNode(index);
      if (node == nullptr) return Damaged();
      cNodeRecord& edited = Edit(*node, level);
      if (change == eChange::NEW_BOX) {
        edited.SetEntryBox(j++, mWork.NewBox(level + 1));
      } else {
        RemoveEntry(edited, j);
      }
      if (!mCache.WriteNode(edited)) return Damaged();
    }
    if (!changed) return eChange::NONE;
    if (level == 0) return eChange::SAME_BOX;  // the root has no entry to tighten
    if (node->GetItemCount() == 0) {
      mWork.mFreed.push_back(index);
      return eChange::GONE;
    }
    const bool underfull = node->GetItemCount() < mInnerMinimum;
    if (!touches && !underfull) return eChange::SAME_BOX;
    node->GetBox(mWork.NewBox(level));
    return underfull ? eChange::UNDERFULL : eChange::NEW_BOX;
  }

  // Entry j of inner node `index` at `level` leads to a node below its minimum fill, whose box is the new
  // box of the level below: it joins a sibling, or is dissolved when none has room, and the entry goes.
  // An only child stays as it is, its entry tightened. Afterwards entry j is the next entry to visit.
  bool Join(uint32_t index, uint32_t& j, uint32_t level) {
    const uint8_t* box = mWork.NewBox(level + 1);
    const cNodeRecord* node = mCache.PeekNode(index);
    if (node == nullptr) return Fail();
    const uint32_t child = node->GetLink(j);
    uint32_t siblings[SIBLINGS_TRIED];
    const uint32_t tried = LeastGrowing(*node, j, box, siblings);
    if (tried == 0) {
      cNodeRecord& edited = Edit(*node, level);
      edited.SetEntryBox(j++, box);
      return mCache.WriteNode(edited) || Fail();
    }
    cNodeRecord& moving = mWork.Copy(level + 1);
    const cNodeRecord* below = Peek(child);
    if (below == nullptr) return false;
    moving.CopyFrom(*below);
    for (uint32_t t = 0; t < tried; t++) {
      node = mCache.PeekNode(index);
      if (node == nullptr) return Fail();
      const uint32_t k = siblings[t];
      const uint32_t sibling = node->GetLink(k);
      if (!cTreeLink::IsConsistent(mHeader, sibling, level + 1)) return Fail();
      const cNodeRecord* peeked = Peek(sibling);
      if (peeked == nullptr) return false;
      if (peeked->GetItemCount() + moving.GetItemCount() > Capacity(moving)) continue;
      cNodeRecord& joined = Edit(*peeked, level + 2);
      if (!joined.AppendItemsOf(moving)) continue;
      if (!((sibling & LEAF_FLAG) != 0 ? mCache.WriteLeafNode(joined) : mCache.WriteNode(joined))) return Fail();
      node = mCache.PeekNode(index);
      if (node == nullptr) return Fail();
      cNodeRecord& edited = Edit(*node, level);
      uint8_t* united = mWork.EntryBox(level + 1);  // the child's former box is no longer needed
      std::memcpy(united, edited.GetItem(k), mLayout.GetInnerItemSize());
      edited.UniteBox(united, box);
      edited.SetEntryBox(k, united);
      RemoveEntry(edited, j);
      mWork.mFreed.push_back(child);
      return mCache.WriteNode(edited) || Fail();
    }
    node = mCache.PeekNode(index);
    if (node == nullptr) return Fail();
    if (moving.GetItemCount() > std::max(1u, Capacity(moving) / TINY_PARTS)) {
      cNodeRecord& edited = Edit(*node, level);
      edited.SetEntryBox(j++, box);
      return mCache.WriteNode(edited) || Fail();
    }
    Dissolve(child, level + 1);
    if (!mIsSound) return false;
    node = mCache.PeekNode(index);
    if (node == nullptr) return Fail();
    cNodeRecord& edited = Edit(*node, level);
    RemoveEntry(edited, j);
    return mCache.WriteNode(edited) || Fail();
  }

  // Up to SIBLINGS_TRIED entries of `node` other than j, those whose boxes grow least (in volume, each
  // coordinate's extent counted from 1) to hold `box`, least first; answers how many.
  uint32_t LeastGrowing(const cNodeRecord& node, uint32_t j, const uint8_t* box, uint32_t* siblings) const {
    double growths[SIBLINGS_TRIED] = {};
    uint32_t found = 0;
    const uint32_t tuple = mLayout.GetTupleSize();
    for (uint32_t k = 0; k < node.GetItemCount(); k++) {
      if (k == j) continue;
      const uint8_t* entry = node.GetItem(k);
      double before = 1.0;
      double after = 1.0;
      for (uint32_t d = 0; d < mLayout.GetDimension(); d++) {
        const uint32_t offset = mLayout.GetOffset(d);
        const uint32_t length = mLayout.GetLength(d);
        const double low = Value(entry + offset, length);
        const double high = Value(entry + tuple + offset, length);
        before *= high - low + 1.0;
        after *= std::max(high, Value(box + tuple + offset, length)) - std::min(low, Value(box + offset, length)) + 1.0;
      }
      const double growth = after - before;
      uint32_t at = found < SIBLINGS_TRIED ? found++ : SIBLINGS_TRIED;
      if (at == SIBLINGS_TRIED && growth >= growths[SIBLINGS_TRIED - 1]) continue;
      if (at == SIBLINGS_TRIED) at = SIBLINGS_TRIED - 1;
      for (; at > 0 && growths[at - 1] > growth; at--) {
        growths[at] = growths[at - 1];
        siblings[at] = siblings[at - 1];
      }
      growths[at] = growth;
      siblings[at] = k;
    }
    return found;
  }

  // A little-endian coordinate record as a number, exact up to 53 bits.
  static double Value(const uint8_t* at, uint32_t length) {
    if (length <= sizeof(uint32_t)) return cRecordLayout::WordAt(at, length);
    double value = 0.0;
    for (uint32_t b = length; b-- > 0;) value = value * 256.0 + at[b];
    return value;
  }

  const cNodeRecord* Peek(uint32_t link) {
    const cNodeRecord* node = (link & LEAF_FLAG) != 0 ? mCache.PeekLeafNode(link) : mCache.PeekNode(link);
    if (node == nullptr) Damaged();
    return node;
  }

  uint32_t Capacity(const cNodeRecord& node) const {
    return node.IsLeaf() ? mHeader.mLeafItemCapacity : mHeader.mInnerItemCapacity;
  }

  // The first item of `leaf` from `start` on that the delete takes; the item count when none is.
  uint32_t NextGoing(const cNodeRecord& leaf, uint32_t start) const {
    const uint32_t count = leaf.GetItemCount();
    uint32_t i = leaf.FirstItemInside(start, mBox);
    while (i < count && !HasValue(leaf.GetItem(i))) i = leaf.FirstItemInside(i + 1, mBox);
    return i;
  }

  void RemoveEntry(cNodeRecord& node, uint32_t j) {
    const uint32_t count = node.GetItemCount();
    node.RemoveItems(j, [j, count](uint32_t start) { return start <= j ? j : count; });
    mHeader.mInnerItemCount--;
  }

  // Frees node `link` at `level` and everything below it; their items wait to go back in.
  void Dissolve(uint32_t link, uint32_t level) {
    std::vector<uint32_t>& pending = mWork.mLinks;
    pending.clear();
    pending.push_back(link);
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

  // The leaf item carries the delete's value, or the delete takes every value.
  bool HasValue(const uint8_t* item) const {
    return mValue == nullptr || std::memcmp(item + mLayout.GetTupleSize(), mValue, sizeof *mValue) == 0;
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
  bool Fail() {
    mIsSound = false;
    return false;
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
    return DeleteFailed("a delete met a link or node that does not fit its place");
  }
  // Without a freed node the root kept its entries and the file its nodes: nothing to condense.
  if (work.mFreed.empty()) return true;
  return Condense();
}

bool cRTree::Condense() {
  cDeleteWork& work = *mDeleteWork;
  work.PrepareCondensing(*mTreeHeader);
  cNodeCompaction compaction(mCache, *mTreeHeader, work);
  const cNodeRecord* root = mCache.PeekNode(static_cast<uint32_t>(mTreeHeader->mRootIndex));
  if (root == nullptr) return DeleteFailed("a delete cannot read the root");
  if (root->GetItemCount() == 0) {
    // Nothing is left below the root: the tree starts again as a new file does.
    compaction.ForgetAll();
    ResetCounts();
    StartEmptyTree();
  } else if (!compaction.LowerRoot() || !compaction.FillFreedSlots()) {
    return DeleteFailed("a delete cannot lower the root or fill a freed slot from the end");
  }
  const uint32_t size = mCache.GetLayout().GetLeafItemSize();
  for (size_t at = 0; at < work.mReinserts.size(); at += size) {
    cRecordStream stream(work.mReinserts.data() + at, size, size);
    if (!work.mItem.ReadFrom(stream) || !Insert(work.mItem)) {
      return DeleteFailed("a delete cannot insert the items of a dissolved node again");
    }
  }
  return !IsDamaged();
}

bool cRTree::DeleteFailed(const char* what) {
  mCache.MarkDamaged(cTreeCache::NO_NODE, what);
  MarkDamaged();
  return false;
}
