#include "algorithm/cNodeScratch.h"

#include "header/cRTreeHeader.h"
#include "storage/cTreePool.h"

namespace {
const uint32_t SCRATCH_ARRAY = 1;
const uint32_t FIRST_PART_ITEM = 2;  // leaf items 2 to 5 hold the candidate parts
}  // namespace

cNodeScratch::cNodeScratch(const cRTreeHeader& header) : mPool(*header.mTreePool) {}

cTuple& cNodeScratch::ChoiceTuple(uint32_t order) { return mPool.GetItem(SCRATCH_ARRAY, order)->GetTuple(); }

cTuple& cNodeScratch::PartTuple(uint32_t order) {
  return mPool.GetLeafItem(SCRATCH_ARRAY, FIRST_PART_ITEM + order)->GetTuple();
}

cTuple& cNodeScratch::InnerDivisionCorner(uint32_t corner) { return mPool.GetItem(SCRATCH_ARRAY, corner)->GetTuple(); }

cTuple& cNodeScratch::LeafDivisionCorner(uint32_t corner) {
  return mPool.GetLeafItem(SCRATCH_ARRAY, corner)->GetTuple();
}

cRTreeNode<cRTreeItem>& cNodeScratch::TemporaryNode() { return *mPool.GetNode(SCRATCH_ARRAY, 0); }

cRTreeLeafNode& cNodeScratch::TemporaryLeaf() { return *mPool.GetLeafNode(SCRATCH_ARRAY, 0); }

uint32_t* cNodeScratch::CornerWords() { return mPool.GetCornerWords(); }

uint32_t cNodeScratch::CornerWordCount() { return mPool.GetCornerWordCount(); }

cTuple& cNodeScratch::RunCorner(uint32_t run, uint32_t corner, uint32_t h) { return mPool.GetRunCorner(2 * run + corner, h); }
