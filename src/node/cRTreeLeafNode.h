// The leaf node: items are points with their values. Holds the leaf split, which always divides between
// two neighbouring points along one axis.
#pragma once

#include <cstdint>

#include "node/cCommonRTreeNode.h"
#include "node/cRTreeLeafItem.h"
#include "common/cTuple.h"

class cRTreeLeafNode : public cCommonRTreeNode<cRTreeLeafItem> {
 public:
  // ql, qh := the smallest box holding the points of items first..last.
  void GetMbr(uint32_t first, uint32_t last, cTuple& ql, cTuple& qh) const;
  // Over all items; the leaf must not be empty.
  void GetMbr(cTuple& ql, cTuple& qh) const;

  // Stable sort of the items by coordinate `order` of their point.
  void SortItems(uint32_t order);
  // Searches a division between two neighbouring points that differ in one coordinate; (ql, qh) := the
  // first part's box. Leaves the items in the order of the last dimension's sort. False when every item
  // is the same point, so that no box can part them.
  bool DivideMbr(cTuple& ql, cTuple& qh);
  // Keeps the points inside the division box and moves the others into `sibling`; when all points are
  // equal the leaf keeps its first item only. True when the two parts' boxes are disjoint.
  bool SplitDisMbrs(cRTreeLeafNode& sibling);

 private:
  const cTuple& PointOf(uint32_t position) const { return mItems[position]->GetTuple(); }
  // Takes the division at h when its parts' volume sum is below `smallest`, which then becomes that sum.
  bool TakeIfSmaller(uint32_t h, double& smallest, cTuple& ql, cTuple& qh) const;
  // The search over every separable position, for leaves the candidate order cannot divide.
  bool DivideAnywhere(cTuple& ql, cTuple& qh);
};
