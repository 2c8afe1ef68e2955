// The leaf node: items are points with their values.
#pragma once

#include <cstdint>

#include "cCommonRTreeNode.h"
#include "cRTreeLeafItem.h"
#include "common/cTuple.h"

class cRTreeLeafNode : public cCommonRTreeNode<cRTreeLeafItem> {
 public:
  // ql, qh := the smallest box holding the points of items first..last.
  void GetMbr(uint32_t first, uint32_t last, cTuple& ql, cTuple& qh) const;
  // Over all items; the leaf must not be empty.
  void GetMbr(cTuple& ql, cTuple& qh) const;
};
