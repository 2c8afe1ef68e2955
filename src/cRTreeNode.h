// The inner node: entries are bounding boxes (cRTreeItem), link i leads to the child of entry i.
#pragma once

#include <cstdint>

#include "cCommonRTreeNode.h"
#include "common/cAssert.h"
#include "common/cTuple.h"

template <class TItem>
class cRTreeNode : public cCommonRTreeNode<TItem> {
 public:
  // ql, qh := the smallest box holding the boxes of entries first..last.
  void GetMbr(uint32_t first, uint32_t last, cTuple& ql, cTuple& qh) const;
};

template <class TItem>
void cRTreeNode<TItem>::GetMbr(uint32_t first, uint32_t last, cTuple& ql, cTuple& qh) const {
  KELVARA_ASSERT(first <= last && last < this->mItemCount, "first <= last && last < mItemCount", "cRTreeNode");
  ql = this->mItems[first]->GetTuple();
  qh = this->mItems[first]->GetSecondTuple();
  for (uint32_t i = first + 1; i <= last; i++) {
    this->mItems[i]->GetTuple().ExtendMbr(ql, qh);
    this->mItems[i]->GetSecondTuple().ExtendMbr(ql, qh);
  }
}
