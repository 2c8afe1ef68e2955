// The R-tree layer over the persistent tree: the hook a query calls before it descends.
#pragma once

#include "tree/cPersistentTree.h"
#include "common/cTuple.h"

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
class cCommonRTree : public cPersistentTree<TItem, TLeafItem, TNode, TLeafNode> {
 public:
  virtual ~cCommonRTree() = default;
  virtual void PrepareQuery(const cTuple& ql, const cTuple& qh) = 0;

 protected:
  explicit cCommonRTree(const cRTreeHeader& header) : cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>(header) {}
};
