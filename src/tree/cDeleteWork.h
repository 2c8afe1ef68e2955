// The room a delete works in, kept by the tree between deletes so that a delete allocates only when it
// dissolves nodes: a record copy and two boxes per level of the path, the nodes freed and the items of
// dissolved nodes that go back in through the insertion.
#pragma once

#include <cstdint>
#include <vector>

#include "header/cRTreeHeader.h"
#include "node/cRTreeItem.h"
#include "node/cRTreeLeafItem.h"
#include "record/cNodeRecord.h"
#include "record/cRecordLayout.h"

class cDeleteWork {
 public:
  cDeleteWork() = default;
  cDeleteWork(const cDeleteWork&) = delete;
  cDeleteWork& operator=(const cDeleteWork&) = delete;

  // Sizes the walk's room for `header`, whose records `layout` describes, and empties the lists.
  void Prepare(const cRTreeHeader& header, const cRecordLayout& layout);
  // Sizes mItem and mBox for `header`: only a delete that freed nodes needs them.
  void PrepareCondensing(const cRTreeHeader& header);

  // Room for a copy of a node record at `level` (of either kind), when its cache slot cannot be changed in
  // place; one level below the leaves serves the sibling a leaf joins.
  cNodeRecord& Copy(uint32_t level) { return mCopies[level]; }
  // Inner item records of `level`: the box of the entry that leads to its node, and the node's new box.
  uint8_t* EntryBox(uint32_t level) { return mBoxes.data() + (2 * level) * mBoxSize; }
  uint8_t* NewBox(uint32_t level) { return mBoxes.data() + (2 * level + 1) * mBoxSize; }

  std::vector<uint32_t> mFreed;      // links of the nodes freed (LEAF_FLAG on a leaf's)
  std::vector<uint8_t> mReinserts;   // leaf item records of dissolved nodes, back to back
  std::vector<uint32_t> mLinks;      // links of a dissolved subtree still to collect, or of a parent search
  cRTreeLeafItem mItem;              // an item on its way back in
  cRTreeItem mBox;                   // a moved node's box, for the search of its parent

 private:
  std::vector<uint8_t> mBytes;       // the copies' bytes
  std::vector<cNodeRecord> mCopies;  // one per level
  std::vector<uint8_t> mBoxes;       // two inner item records per level
  uint32_t mNodeSize = 0;
  uint32_t mBoxSize = 0;
};
