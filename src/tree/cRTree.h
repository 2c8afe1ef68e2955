// The R-tree behind a host's tree handle: insertion with subtree choice and disjoint splits, and the
// depth-first range query. Operations on one tree never overlap; they share its pooled working objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tree/cCommonRTree.h"
#include "tree/cDeleteWork.h"
#include "tree/cNodeWalk.h"
#include "node/cRTreeItem.h"
#include "node/cRTreeLeafItem.h"
#include "node/cRTreeLeafNode.h"
#include "node/cRTreeNode.h"
#include "record/cRecordSink.h"

class cRTree : public cCommonRTree<cRTreeItem, cRTreeLeafItem, cRTreeNode<cRTreeItem>, cRTreeLeafNode> {
 public:
  // Null when `header` does not describe a usable tree (or memory runs out).
  static cRTree* Build(const cRTreeHeader& header);

  // Stores the item's point and value. False, changing nothing, when the tree cannot take it: no file
  // opened for writing, a damaged tree or a point of another space. Damage met on the way down also marks
  // the tree damaged. False as well when the splits would grow the root past the height limit; boxes
  // widened on the way down then stay widened.
  bool Insert(const cRTreeLeafItem& item);
  // Removes every stored item with that point and that value (Delete), or inside the box (DeleteBox), and
  // sets `removed` to how many went. False, changing nothing, on a tree without a file, a read-only or
  // damaged tree, or a point or box of another space or with a reversed corner. Damage met on the way also
  // marks the tree damaged, and `removed` counts what went before it. A tree left without items is a new
  // file's tree again.
  bool Delete(const cTuple& point, int32_t value, uint64_t& removed);
  bool DeleteBox(const cTuple& low, const cTuple& high, uint64_t& removed);
  // Collects every stored item inside the box into the result buffer. A box with a reversed corner or of
  // another space, or a tree without a file, yields no results.
  int32_t RangeQuery(const cTuple& ql, const cTuple& qh);
  // Hands the record of every stored item inside the box to `sink` in the order RangeQuery finds them, until
  // the sink declines more; the sink must not call into this tree. False when the walk met damage and went
  // past it: `damage` then says what it was and where ("node 17: its record fails validation"), and the
  // results handed over are incomplete. Boxes as for RangeQuery.
  bool Visit(const cTuple& ql, const cTuple& qh, cRecordSink& sink, std::string& damage);
  int32_t Find(const cTuple& point) { return RangeQuery(point, point); }
  // The smallest box holding every stored point, made from the root's entries, into `box` as an inner item
  // record (low corner, then high corner); `empty` tells a tree without points, which leaves `box` alone.
  // False when the root could not be read: `damage` then says what it was and where.
  bool GetBounds(uint8_t* box, bool& empty, std::string& damage);
  cQueryResult& GetQueryResult() { return mQueryResult; }
  // Tree statistics report on standard output; the length of its last line.
  int PrintInfo() const;
  // The one node walk (cNodeWalk) over this tree's cache; false when the visitor stopped it at a problem,
  // or the tree has no file.
  bool WalkNodes(cNodeWalk::cVisitor& visitor);

  void PrepareQuery(const cTuple& ql, const cTuple& qh) override;

 private:
  friend class cTreeChecker;   // walks the nodes through the cache
  friend class cNearestQuery;  // likewise

  explicit cRTree(const cRTreeHeader& header);

  // A box of the tree's space with no corner reversed.
  static bool IsQueryBox(const cSpaceDescriptor& space, const cTuple& ql, const cTuple& qh);
  // The items inside the box, of `value` unless it is null, leave the tree.
  bool Remove(const cTuple& low, const cTuple& high, const int32_t* value, uint64_t& removed);
  // After a delete's walk: the root, the freed slots and the items of dissolved nodes.
  bool Condense();
  // Marks the tree damaged by what a delete met (unless damage was noted before); false.
  bool DeleteFailed(const char* what);

  std::unique_ptr<cDeleteWork> mDeleteWork;  // made at the first delete

  // The walk and the statistics of one query behind RangeQuery and Visit.
  template <class TSink>
  void Walk(const cTuple& ql, const cTuple& qh, TSink& sink, std::string& damage);
};
