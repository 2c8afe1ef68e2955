// The inner node: entries are bounding boxes (cRTreeItem), link i leads to the child of entry i. Holds the
// subtree choice of the insertion and the inner split, which looks for two disjoint parts first. The node
// template has one binding, tInnerNode, whose bodies cRTreeNode.cpp compiles once.
#pragma once

#include <cstdint>

#include "header/cRTreeHeader.h"
#include "node/cCommonRTreeNode.h"
#include "node/cRTreeItem.h"

class cNodeScratch;
class cTuple;

template <class TItem>
class cRTreeNode : public cCommonRTreeNode<TItem> {
 public:
  // ql, qh := the smallest box holding the boxes of entries first..last.
  void GetMbr(uint32_t first, uint32_t last, cTuple& ql, cTuple& qh) const;

  // The entry whose subtree takes `point`: the first box holding it, else the best enlargement, which is
  // then stored. True when a box was widened, so the node must be written back. The node must not be empty.
  bool ChooseSubtree(const cTuple& point, uint32_t& position);
  // Appends an entry; true while the node still fits its capacity.
  bool AddItem(const TItem& item, uint32_t link) { return InsertItem(this->mItemCount, item, link); }
  bool InsertItem(uint32_t position, const TItem& item, uint32_t link) {
    this->InsertEntry(position, item, link);
    return this->mItemCount <= this->mTreeHeader->mInnerItemCapacity;
  }

  // Stable sort of the entries by coordinate `order` of their high corner.
  void SortItems(uint32_t order);
  // Searches the division of the entries, disjoint parts first; (ql, qh) := the first part's box. Leaves
  // the entries in the order of the last dimension's sort. False when it records no division at all.
  bool DivideMbr(cTuple& ql, cTuple& qh);
  // Keeps one part of the entries and moves the other into `sibling`, both non-empty.
  void SplitDisMbrs(cRTreeNode& sibling);

 private:
  const cTuple& LowOf(uint32_t position) const { return this->mItems[position]->GetTuple(); }
  const cTuple& HighOf(uint32_t position) const { return this->mItems[position]->GetSecondTuple(); }
  // The node's entries as the subtree choice reads them.
  class cEntries;
  // The boxes of every head and tail run of the entries in their order, into the scratch run corners.
  void BuildRunBoxes(cNodeScratch& scratch) const;
  void CountOverlap() const;
};

// The inner node of every tree.
typedef cRTreeNode<cRTreeItem> tInnerNode;
extern template class cRTreeNode<cRTreeItem>;
