// Node, item and buffer objects built once per tree, so that insertion, splits and queries never
// allocate. An algorithm addresses an object by (array order, item order); which objects each algorithm
// uses is fixed, and only those are sized for the header.
#pragma once

#include <cstdint>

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
  // 256 bytes, used as 64 int32 entries.
  int32_t* GetBuffer(uint32_t arrayOrder);
  // The node algorithms' objects by role, filled by Init; the header of the tree points to it.
  cNodeScratch& GetScratch() { return mScratch; }
  // Room for the record of the node the query walk keeps at `level`, below OBJECT_NUMBER.
  cNodeRecord* GetLevelRecord(uint32_t level);
  // Bytes the sized objects take for `header`, for the footprint limit.
  static uint64_t EstimateFootprint(const cRTreeHeader& header);

 private:
  void FillScratch();

  cRTreeNode<cRTreeItem>* mNodeArrays[ARRAY_NUMBER];
  cRTreeLeafNode* mLeafNodeArrays[ARRAY_NUMBER];
  cRTreeItem* mItemArrays[ARRAY_NUMBER];
  cRTreeLeafItem* mLeafItemArrays[ARRAY_NUMBER];
  int32_t* mBuffers[ARRAY_NUMBER];
  cArray<uint32_t> mCornerWords;  // the subtree choice's corners; sized only when every coordinate fits a word
  cNodeRecord mLevelRecords[OBJECT_NUMBER];
  cArray<uint8_t> mLevelBytes;  // the level records' bytes
  cArray<cTuple> mRunCorners;    // RUN_CORNERS rows of inner item capacity + 1 tuples
  uint32_t mRunLength = 0;       // tuples in each row
  cNodeScratch mScratch;
};
