// What a delete does to the node slots once its walk is done: the root hands over to an only inner child,
// and every slot the delete freed takes the node with the last index, so that the indices stay dense and
// the file ends at its last node (it is cut at the next commit). A moved node's parent is found by a
// descent along the entries whose boxes meet the node's box, and its link (LEAF_FLAG kept) is changed.
#pragma once

#include <cstdint>

#include "header/cRTreeHeader.h"
#include "storage/cTreeCache.h"
#include "tree/cDeleteWork.h"

class cNodeCompaction {
 public:
  cNodeCompaction(cTreeCache& cache, cRTreeHeader& header, cDeleteWork& work)
      : mCache(cache), mHeader(header), mWork(work) {}

  // While the root has one entry and it leads to an inner node, that node becomes the root and the tree one
  // level lower; the former root joins the freed nodes. False on damage.
  bool LowerRoot();
  // Fills the slots of the work's freed nodes from the end and lowers the node counts and the last index
  // to match. False on damage.
  bool FillFreedSlots();
  // Drops every node of the tree from the cache, unwritten.
  void ForgetAll();

 private:
  // Node `from`, the last one, moves to the free slot `to`.
  bool Move(uint32_t from, uint32_t to);
  // The inner node and entry whose link is `link`; false when no descent finds it.
  bool FindParent(uint32_t link, uint32_t& parent, uint32_t& entry);

  cTreeCache& mCache;
  cRTreeHeader& mHeader;
  cDeleteWork& mWork;
};
