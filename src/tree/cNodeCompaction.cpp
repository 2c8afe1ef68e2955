/*
 * Shortens the tree while its root has a single entry, then closes the gaps freed nodes leave in
 * the numbering by moving the last node into each. Lowering the root adds the old root to the list
 * of freed links, so it must precede the filling that works through that list. A false return
 * leaves the writes and header changes made by then in place.
 */
#include "tree/cNodeCompaction.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "record/cCornerChoice.h"
#include "stream/cRecordStream.h"
#include "validate/cTreeLink.h"

// The root's only child becomes the root under its own index. The old root's slot is merely noted
// as freed, and mInnerNodeCount stays until FillFreedSlots closes that slot.
bool cNodeCompaction::LowerRoot() {
  while (mHeader.mHeight > 1) {
    const uint32_t root = static_cast<uint32_t>(mHeader.mRootIndex);
    const cNodeRecord* node = mCache.PeekNode(root);
    if (node == nullptr) return false;
    if (node->GetItemCount() != 1) return true;
    const uint32_t child = node->GetLink(0);
    if (!cTreeLink::IsConsistent(mHeader, child, 1)) return false;
    node = mCache.PeekNode(child);
    if (node == nullptr) return false;
    cNodeRecord& copy = mWork.Copy(0);
    // Copied before the Forget calls, after which the peeked record can no longer be relied on.
    copy.CopyFrom(*node);
    mCache.Forget(root);
    mCache.Forget(child);
    mWork.mFreed.push_back(root);
    // The cache keeps the node whose index is the root index in its root slot, so the index moves first.
    mHeader.mRootIndex = static_cast<int32_t>(child);
    mHeader.mHeight--;
    mHeader.mInnerItemCount--;
    if (!mCache.WriteNode(copy)) return false;
  }
  return true;
}

// Highest first: every freed slot above the one being filled is gone by then, so the last node is live.
bool cNodeCompaction::FillFreedSlots() {
  std::vector<uint32_t>& freed = mWork.mFreed;
  std::sort(freed.begin(), freed.end(), [](uint32_t a, uint32_t b) { return (a & ~LEAF_FLAG) > (b & ~LEAF_FLAG); });
  // With last index 9 and slots 9 and 5 freed, 9 is just dropped; then node 8 moves into slot 5,
  // and the last index ends at 7.
  for (const uint32_t link : freed) {
    const uint32_t slot = link & ~LEAF_FLAG;
    const uint32_t last = static_cast<uint32_t>(mHeader.mLastNodeIndex);
    if (slot != last) {
      if (slot > last || !Move(last, slot)) return false;
    } else {
      mCache.Forget(last);
    }
    // The freed link's kind decides, not the moved node's: a leaf moved into an inner node's old
    // slot leaves one inner node fewer.
    if ((link & LEAF_FLAG) != 0) {
      mHeader.mLeafNodeCount--;
    } else {
      mHeader.mInnerNodeCount--;
    }
    mHeader.mLastNodeIndex--;
  }
  return true;
}

void cNodeCompaction::ForgetAll() {
  for (int64_t index = 0; index <= mHeader.mLastNodeIndex; index++) mCache.Forget(static_cast<uint32_t>(index));
}

// The parent's link is redirected first, because FindParent looks for the old link; a root has no
// parent, so the header's root index changes instead.
bool cNodeCompaction::Move(uint32_t from, uint32_t to) {
  bool isLeaf = false;
  if (!mCache.FindKind(from, isLeaf)) return false;
  const uint32_t link = from | (isLeaf ? LEAF_FLAG : 0u);
  const bool isRoot = !isLeaf && static_cast<int32_t>(from) == mHeader.mRootIndex;
  if (!isRoot) {
    uint32_t parent = 0;
    uint32_t entry = 0;
    if (!FindParent(link, parent, entry)) return false;
    const cNodeRecord* node = mCache.PeekNode(parent);
    if (node == nullptr) return false;
    cNodeRecord* slot = mCache.EditSlot(*node);
    cNodeRecord& edited = slot != nullptr ? *slot : mWork.Copy(0);
    if (slot == nullptr) edited.CopyFrom(*node);
    edited.SetLink(entry, to | (isLeaf ? LEAF_FLAG : 0u));
    if (!mCache.WriteNode(edited)) return false;
  }
  // Peeked only once the parent is written, since the parent's edit may have used the same
  // mWork.Copy(0).
  const cNodeRecord* node = isLeaf ? mCache.PeekLeafNode(link) : mCache.PeekNode(from);
  if (node == nullptr) return false;
  cNodeRecord& copy = mWork.Copy(0);
  copy.CopyFrom(*node);
  mCache.Forget(from);
  mCache.Forget(to);
  copy.mIndex = static_cast<int32_t>(to);
  if (isRoot) mHeader.mRootIndex = static_cast<int32_t>(to);
  return isLeaf ? mCache.WriteLeafNode(copy) : mCache.WriteNode(copy);
}

// Searches depth-first from the root through the entries whose boxes meet the node's own. Boxes
// can overlap, so several subtrees may be tried before the exact link turns up. False means damage
// or no such entry.
bool cNodeCompaction::FindParent(uint32_t link, uint32_t& parent, uint32_t& entry) {
  const bool isLeaf = (link & LEAF_FLAG) != 0;
  const cNodeRecord* node = isLeaf ? mCache.PeekLeafNode(link) : mCache.PeekNode(link);
  if (node == nullptr || node->GetItemCount() == 0) return false;  // only a root may be empty
  std::vector<uint8_t> box(mCache.GetLayout().GetInnerItemSize() + cNodeRecord::READ_SLACK);
  node->GetBox(box.data());
  cRecordStream stream(box.data(), static_cast<uint32_t>(box.size()), static_cast<uint32_t>(box.size()));
  if (!mWork.mBox.ReadFrom(stream)) return false;
  std::vector<std::pair<uint32_t, uint32_t>> pending{{static_cast<uint32_t>(mHeader.mRootIndex), 0}};
  auto search = [&](const auto& corners) {
    while (!pending.empty()) {
      const uint32_t index = pending.back().first;
      const uint32_t level = pending.back().second;
      pending.pop_back();
      const cNodeRecord* inner = mCache.PeekNode(index);
      if (inner == nullptr) return false;
      for (uint32_t j = inner->FirstEntryMeeting(0, corners); j < inner->GetItemCount();
           j = inner->FirstEntryMeeting(j + 1, corners)) {
        const uint32_t child = inner->GetLink(j);
        if (child == link) {
          parent = index;
          entry = j;
          return true;
        }
        // The level bound ends the descent even where links form a loop: at height 3, only nodes
        // of levels 0 to 2 are searched.
        if ((child & LEAF_FLAG) == 0 && level + 1 < static_cast<uint32_t>(mHeader.mHeight)) {
          if (!cTreeLink::IsConsistent(mHeader, child, level + 1)) return false;
          pending.emplace_back(child, level + 1);
        }
      }
    }
    return false;
  };
  return cCornerChoice::With(mCache.GetLayout(), mWork.mBox.GetTuple(), mWork.mBox.GetSecondTuple(), search);
}
