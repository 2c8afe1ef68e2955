// The R-tree behind a host's tree handle: insertion with subtree choice and disjoint splits, and the
// depth-first range query. Operations on one tree never overlap; they share its pooled working objects.
#pragma once

#include <cstdint>

#include "tree/cCommonRTree.h"
#include "node/cRTreeItem.h"
#include "node/cRTreeLeafItem.h"
#include "node/cRTreeLeafNode.h"
#include "node/cRTreeNode.h"

class cRTree : public cCommonRTree<cRTreeItem, cRTreeLeafItem, cRTreeNode<cRTreeItem>, cRTreeLeafNode> {
 public:
  // Null when `header` does not describe a usable tree (or memory runs out).
  static cRTree* Build(const cRTreeHeader& header);

  // Stores the item's point and value. False, changing nothing, when the tree cannot take it: no file
  // opened for writing, a damaged tree or a point of another space. Damage met on the way down also marks
  // the tree damaged. False as well when the splits would grow the root past the height limit; boxes
  // widened on the way down then stay widened.
  bool Insert(const cRTreeLeafItem& item);
  // Collects every stored item inside the box into the result buffer. A box with a reversed corner or of
  // another space, or a tree without a file, yields no results.
  int32_t RangeQuery(const cTuple& ql, const cTuple& qh);
  int32_t Find(const cTuple& point) { return RangeQuery(point, point); }
  cQueryResult& GetQueryResult() { return mQueryResult; }
  // Tree statistics report on standard output; the length of its last line.
  int PrintInfo() const;

  void PrepareQuery(const cTuple& ql, const cTuple& qh) override;

 private:
  friend class cTreeChecker;  // walks the nodes through the cache

  explicit cRTree(const cRTreeHeader& header);
};
