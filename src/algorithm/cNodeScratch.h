// The pooled objects that the subtree choice and the node splits work on, named by their role. The tree
// pool owns the objects and fills this table whenever it sizes them; the header points to it, so that the
// node algorithms reach their objects without seeing the pool, which holds nodes itself.
#pragma once

#include <cstdint>

class cChoiceCompanions;
class cRTreeItem;
class cRTreeLeafNode;
class cTuple;
template <class TItem>
class cRTreeNode;

class cNodeScratch {
 public:
  static const uint32_t HEAD_RUN = 0;  // entries 0..h of a node
  static const uint32_t TAIL_RUN = 1;  // entries h..count-1
  static const uint32_t CHOICE_TUPLES = 4;
  static const uint32_t PART_TUPLES = 4;
  static const uint32_t DIVISION_CORNERS = 2;
  static const uint32_t RUN_CORNERS = 4;  // low and high of the head and the tail runs

  // Tuples 0 to 3 of the subtree choice.
  cTuple& ChoiceTuple(uint32_t order) { return *mChoiceTuples[order]; }
  // The candidate parts of a division: 0 and 1 the first part's corners, 2 and 3 the second's.
  cTuple& PartTuple(uint32_t order) { return *mPartTuples[order]; }
  // Corner 0 (low) or 1 (high) of the division box of an inner or a leaf split; the inner one shares the
  // first two choice tuples.
  cTuple& InnerDivisionCorner(uint32_t corner) { return *mChoiceTuples[corner]; }
  cTuple& LeafDivisionCorner(uint32_t corner) { return *mLeafDivisionCorners[corner]; }
  // Gathers the first part of a split before it goes back into the node.
  cRTreeNode<cRTreeItem>& TemporaryNode() { return *mTemporaryNode; }
  cRTreeLeafNode& TemporaryLeaf() { return *mTemporaryLeaf; }
  // Room for the corners of an inner node's boxes, one word per coordinate, when the space's coordinates
  // fit a word each; CornerWordCount() words.
  uint32_t* CornerWords() { return mCornerWords; }
  uint32_t CornerWordCount() const { return mCornerWordCount; }
  // Corner 0 (low) or 1 (high) of the box of the head or tail run at entry h of an inner node.
  cTuple& RunCorner(uint32_t run, uint32_t corner, uint32_t h);
  // The subtree choice's companions of inner nodes; null where the space's nodes get none.
  cChoiceCompanions* Companions() { return mCompanions; }

  // Filled by the pool.
  cTuple* mChoiceTuples[CHOICE_TUPLES] = {};
  cTuple* mPartTuples[PART_TUPLES] = {};
  cTuple* mLeafDivisionCorners[DIVISION_CORNERS] = {};
  cRTreeNode<cRTreeItem>* mTemporaryNode = nullptr;
  cRTreeLeafNode* mTemporaryLeaf = nullptr;
  uint32_t* mCornerWords = nullptr;
  uint32_t mCornerWordCount = 0;
  cTuple* mRunCorners = nullptr;  // RUN_CORNERS rows of mRunLength tuples
  uint32_t mRunLength = 0;
  cChoiceCompanions* mCompanions = nullptr;
};
