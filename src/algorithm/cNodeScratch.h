// The pooled objects that the subtree choice and the node splits work on, named by their role. Kept apart
// from the node templates so that they need not see the pool, which holds nodes itself.
#pragma once

#include <cstdint>

class cRTreeHeader;
class cRTreeItem;
class cRTreeLeafNode;
class cTreePool;
class cTuple;
template <class TItem>
class cRTreeNode;

class cNodeScratch {
 public:
  static const uint32_t HEAD_RUN = 0;  // entries 0..h of a node
  static const uint32_t TAIL_RUN = 1;  // entries h..count-1
  explicit cNodeScratch(const cRTreeHeader& header);

  // Tuples 0 to 3 of the subtree choice.
  cTuple& ChoiceTuple(uint32_t order);
  // The candidate parts of a division: 0 and 1 the first part's corners, 2 and 3 the second's.
  cTuple& PartTuple(uint32_t order);
  // Corner 0 (low) or 1 (high) of the division box of an inner or a leaf split.
  cTuple& InnerDivisionCorner(uint32_t corner);
  cTuple& LeafDivisionCorner(uint32_t corner);
  // Gathers the first part of a split before it goes back into the node.
  cRTreeNode<cRTreeItem>& TemporaryNode();
  cRTreeLeafNode& TemporaryLeaf();
  // Room for the corners of an inner node's boxes, one word per coordinate, when the space's coordinates
  // fit a word each; CornerWordCount() words.
  uint32_t* CornerWords();
  uint32_t CornerWordCount();
  // Corner 0 (low) or 1 (high) of the box of the head or tail run at entry h of an inner node.
  cTuple& RunCorner(uint32_t run, uint32_t corner, uint32_t h);

 private:
  cTreePool& mPool;
};
