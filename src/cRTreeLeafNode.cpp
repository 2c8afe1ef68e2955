/*
 * Finds a leaf's bounding box by growing it from the first point.
 */
#include "cRTreeLeafNode.h"

#include "common/cAssert.h"

void cRTreeLeafNode::GetMbr(uint32_t first, uint32_t last, cTuple& ql, cTuple& qh) const {
  KELVARA_ASSERT(first <= last && last < mItemCount, "first <= last && last < mItemCount", "cRTreeLeafNode");
  ql = mItems[first]->GetTuple();
  qh = ql;
  for (uint32_t i = first + 1; i <= last; i++) mItems[i]->GetTuple().ExtendMbr(ql, qh);
}

// For an empty leaf the last index wraps and the assertion fails.
void cRTreeLeafNode::GetMbr(cTuple& ql, cTuple& qh) const { GetMbr(0, mItemCount - 1, ql, qh); }
