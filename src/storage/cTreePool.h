// Node, item and buffer objects built once per tree, so that insertion, splits and queries never
// allocate. An algorithm addresses an object by (array order, item order); which objects each algorithm
// uses is declared once below as its role, and only the objects of some role are sized for the header.
#pragma once

#include <cstdint>

#include "algorithm/cChoiceCompanions.h"
#include "algorithm/cNodeScratch.h"
#include "record/cNodeRecord.h"
#include "header/cRTreeHeader.h"
#include "node/cRTreeItem.h"
#include "node/cRTreeLeafItem.h"
#include "node/cRTreeLeafNode.h"
#include "node/cRTreeNode.h"
#include "common/cArray.h"

class cTreePool {
 public:
  static constexpr uint32_t ARRAY_NUMBER = 9;
  static constexpr uint32_t OBJECT_NUMBER = 64;
  static constexpr uint32_t BUFFER_SIZE = 256;

  // The objects of one kind an algorithm uses: `mCount` of them from item order `mFirst` on in `mArray`.
  struct cRole {
    uint32_t mArray;
    uint32_t mFirst;
    uint32_t mCount;
  };
  // Array 0 holds the insertion's work and array 1 the node algorithms' scratch (cNodeScratch).
  static constexpr cRole INSERT_NODES = {0, 0, 3};    // node, sibling and new root; 0 is also a new tree's root
  static constexpr cRole INSERT_LEAVES = {0, 0, 2};   // leaf and sibling; 0 is also a new tree's first leaf
  static constexpr cRole INSERT_ENTRIES = {0, 0, 3};  // the first entry, and the boxes of a split's two halves
  static constexpr cRole INSERT_POINT = {0, 0, 1};    // the item the exported insert hands over
  // Sized though no algorithm uses it any more, so that the footprint limit still refuses what it refused.
  static constexpr cRole SPARE_POINT = {0, 1, 1};
  static constexpr cRole SCRATCH_NODE = {1, 0, 1};
  static constexpr cRole SCRATCH_LEAF = {1, 0, 1};
  static constexpr cRole CHOICE_ENTRIES = {1, 0, 4};   // the choice tuples; the first two hold the inner division box
  static constexpr cRole DIVISION_POINTS = {1, 0, 2};  // the leaf division box
  static constexpr cRole PART_POINTS = {1, 2, 4};      // the candidate parts of a division
  static constexpr uint32_t PATH_BUFFER = 0;  // the insertion's node path

  cTreePool();
  cTreePool(const cTreePool&) = delete;
  cTreePool& operator=(const cTreePool&) = delete;
  ~cTreePool();

  // Creates the missing objects and sizes the used ones for `header`; a second Init re-sizes them.
  bool Init(const cRTreeHeader* header);

  // Object `itemOrder` of array `arrayOrder`; valid after Init.
  cRTreeNode<cRTreeItem>* GetNode(uint32_t arrayOrder, uint32_t itemOrder);
  cRTreeLeafNode* GetLeafNode(uint32_t arrayOrder, uint32_t itemOrder);
  cRTreeItem* GetItem(uint32_t arrayOrder, uint32_t itemOrder);
  cRTreeLeafItem* GetLeafItem(uint32_t arrayOrder, uint32_t itemOrder);
  // Object `order` of a role, below its count.
  cRTreeNode<cRTreeItem>* GetNode(const cRole& role, uint32_t order);
  cRTreeLeafNode* GetLeafNode(const cRole& role, uint32_t order);
  cRTreeItem* GetItem(const cRole& role, uint32_t order);
  cRTreeLeafItem* GetLeafItem(const cRole& role, uint32_t order);
  // 256 bytes, used as 64 int32 entries.
  int32_t* GetBuffer(uint32_t arrayOrder);
  // The node algorithms' objects by role, filled by Init; the header of the tree points to it.
  cNodeScratch& GetScratch() { return mScratch; }
  // Room of node size bytes, as 32-bit words, that the query walk keeps at `level`, below OBJECT_NUMBER: the
  // links still to follow from the node it read there, which never take more room than the node's record.
  uint32_t* GetLevelRoom(uint32_t level);
  // Bytes the sized objects take for `header`, for the footprint limit.
  static uint64_t EstimateFootprint(const cRTreeHeader& header);

 private:
  void FillScratch();
  static void CheckRole(const cRole& role, uint32_t order);

  cRTreeNode<cRTreeItem>* mNodeArrays[ARRAY_NUMBER];
  cRTreeLeafNode* mLeafNodeArrays[ARRAY_NUMBER];
  cRTreeItem* mItemArrays[ARRAY_NUMBER];
  cRTreeLeafItem* mLeafItemArrays[ARRAY_NUMBER];
  int32_t* mBuffers[ARRAY_NUMBER];
  cArray<uint32_t> mCornerWords;  // the subtree choice's corners; sized only when every coordinate fits a word
  cArray<uint32_t> mLevelWords;  // the level rooms, one after the other
  uint32_t mLevelWordCount = 0;  // of each
  cArray<cTuple> mRunCorners;    // RUN_CORNERS rows of inner item capacity + 1 tuples
  uint32_t mRunLength = 0;       // tuples in each row
  // Memory beyond the footprint: a companion takes about a node's size, and without them the choice
  // measures the record.
  cChoiceCompanions mCompanions;
  cNodeScratch mScratch;
};
