#include "storage/cTreePool.h"

#include "storage/cFootprint.h"
#include "header/cLimits.h"
#include "common/cAssert.h"

namespace {

// The objects the algorithms use: the first n of each kind in arrays 0 and 1. Only these are sized for the
// header; the others stay constructed but unsized, so a large node costs 7 sized node objects, not 1152.
const uint32_t USED_ARRAYS = 2;
const uint32_t USED_NODES[USED_ARRAYS] = {3, 1};       // insertion; inner split
const uint32_t USED_LEAF_NODES[USED_ARRAYS] = {2, 1};  // insertion; leaf split
const uint32_t USED_ITEMS[USED_ARRAYS] = {3, 4};       // insertion; subtree choice and inner split
// The exported insert and a point the query found; the splits' division boxes.
const uint32_t USED_LEAF_ITEMS[USED_ARRAYS] = {2, 6};

uint32_t Used(const uint32_t (&used)[USED_ARRAYS], uint32_t arrayOrder) {
  return arrayOrder < USED_ARRAYS ? used[arrayOrder] : 0;
}

// Words of the subtree choice's corners: an inner node holding one entry too many, when every coordinate
// fits a word.
uint64_t CornerWordCount(const cRTreeHeader& header) {
  const cSpaceDescriptor* space = header.GetSpaceDescriptor();
  if (space == nullptr) return 0;
  for (uint32_t d = 0; d < space->GetDimension(); d++) {
    if (space->GetBitSize(d) > 32) return 0;
  }
  const uint64_t entries = static_cast<uint64_t>(header.mInnerItemCapacity) + header.mOverflowItemCount;
  return cWordBoxes::WordCount(space->GetDimension(), entries);
}

// The node size of a header that can have a tree; none for one that cannot.
uint32_t LevelRecordSize(const cRTreeHeader& header) {
  return header.mNodeSize <= cLimits::MAX_AREA_SIZE ? header.mNodeSize : 0;
}

// The run corners of the inner split: low and high of the head and the tail runs, one per entry.
const uint32_t RUN_CORNERS = cNodeScratch::RUN_CORNERS;
// The node algorithms' objects: array 1, leaf items 2 to 5 the candidate parts of a division.
const uint32_t SCRATCH_ARRAY = 1;
const uint32_t FIRST_PART_ITEM = 2;

uint32_t RunLength(const cRTreeHeader& header) {
  return header.GetSpaceDescriptor() != nullptr && header.mInnerItemCapacity <= cLimits::MAX_AREA_SIZE
             ? header.mInnerItemCapacity + header.mOverflowItemCount
             : 0;
}

uint32_t UsedInAll(const uint32_t (&used)[USED_ARRAYS]) {
  uint32_t count = 0;
  for (uint32_t a = 0; a < USED_ARRAYS; a++) count += used[a];
  return count;
}

// Bytes of every object of one kind: the unsized ones as constructed, the used ones sized.
uint64_t KindFootprint(uint64_t objectBytes, uint32_t used, uint64_t sizedBytes) {
  const uint64_t all = static_cast<uint64_t>(cTreePool::ARRAY_NUMBER) * cTreePool::OBJECT_NUMBER;
  return cFootprint::Sum((all - used) * objectBytes, cFootprint::Product(used, sizedBytes));
}

void CheckOrders(uint32_t arrayOrder, uint32_t itemOrder) {
  KELVARA_ASSERT(arrayOrder < cTreePool::ARRAY_NUMBER && itemOrder < cTreePool::OBJECT_NUMBER,
                 "arrayOrder < ARRAY_NUMBER && itemOrder < OBJECT_NUMBER", "cTreePool");
}

}  // namespace

cTreePool::cTreePool() : mNodeArrays(), mLeafNodeArrays(), mItemArrays(), mLeafItemArrays(), mBuffers() {}

cTreePool::~cTreePool() {
  for (uint32_t a = 0; a < ARRAY_NUMBER; a++) {
    delete[] mNodeArrays[a];
    delete[] mLeafNodeArrays[a];
    delete[] mItemArrays[a];
    delete[] mLeafItemArrays[a];
    delete[] mBuffers[a];
  }
}

bool cTreePool::Init(const cRTreeHeader* header) {
  for (uint32_t a = 0; a < ARRAY_NUMBER; a++) {
    if (mNodeArrays[a] == nullptr) mNodeArrays[a] = new cRTreeNode<cRTreeItem>[OBJECT_NUMBER];
    if (mLeafNodeArrays[a] == nullptr) mLeafNodeArrays[a] = new cRTreeLeafNode[OBJECT_NUMBER];
    if (mItemArrays[a] == nullptr) mItemArrays[a] = new cRTreeItem[OBJECT_NUMBER];
    if (mLeafItemArrays[a] == nullptr) mLeafItemArrays[a] = new cRTreeLeafItem[OBJECT_NUMBER];
    if (mBuffers[a] == nullptr) mBuffers[a] = new int32_t[BUFFER_SIZE / sizeof(int32_t)]();

    for (uint32_t i = 0; i < Used(USED_NODES, a); i++) mNodeArrays[a][i].Init(header, false);
    for (uint32_t i = 0; i < Used(USED_LEAF_NODES, a); i++) mLeafNodeArrays[a][i].Init(header, true);
    for (uint32_t i = 0; i < Used(USED_ITEMS, a); i++) mItemArrays[a][i].Resize(header);
    for (uint32_t i = 0; i < Used(USED_LEAF_ITEMS, a); i++) mLeafItemArrays[a][i].Resize(header);
  }
  mCornerWords.Resize(0);
  mCornerWords.Resize(static_cast<uint32_t>(CornerWordCount(*header)));
  mRunLength = RunLength(*header);
  mRunCorners.Resize(0);
  mRunCorners.Resize(RUN_CORNERS * mRunLength);
  for (uint32_t i = 0; i < mRunCorners.Count(); i++) mRunCorners[i].Resize(header->GetSpaceDescriptor());
  const uint32_t size = LevelRecordSize(*header);
  mLevelBytes.Resize(0);
  mLevelBytes.Resize(OBJECT_NUMBER * size + cNodeRecord::READ_SLACK);
  for (uint32_t level = 0; level < OBJECT_NUMBER; level++) {
    mLevelRecords[level].Init(header, nullptr, false, mLevelBytes.GetArray() + level * size, size);
  }
  FillScratch();
  return true;
}

void cTreePool::FillScratch() {
  for (uint32_t order = 0; order < cNodeScratch::CHOICE_TUPLES; order++) {
    mScratch.mChoiceTuples[order] = &mItemArrays[SCRATCH_ARRAY][order].GetTuple();
  }
  for (uint32_t order = 0; order < cNodeScratch::PART_TUPLES; order++) {
    mScratch.mPartTuples[order] = &mLeafItemArrays[SCRATCH_ARRAY][FIRST_PART_ITEM + order].GetTuple();
  }
  for (uint32_t corner = 0; corner < cNodeScratch::DIVISION_CORNERS; corner++) {
    mScratch.mLeafDivisionCorners[corner] = &mLeafItemArrays[SCRATCH_ARRAY][corner].GetTuple();
  }
  mScratch.mTemporaryNode = &mNodeArrays[SCRATCH_ARRAY][0];
  mScratch.mTemporaryLeaf = &mLeafNodeArrays[SCRATCH_ARRAY][0];
  mScratch.mCornerWords = mCornerWords.GetArray();
  mScratch.mCornerWordCount = mCornerWords.Count();
  mScratch.mRunCorners = mRunCorners.GetArray();
  mScratch.mRunLength = mRunLength;
}

uint64_t cTreePool::EstimateFootprint(const cRTreeHeader& header) {
  uint64_t bytes = static_cast<uint64_t>(ARRAY_NUMBER) * BUFFER_SIZE;
  bytes = cFootprint::Sum(
      bytes, KindFootprint(sizeof(cRTreeNode<cRTreeItem>), UsedInAll(USED_NODES), cFootprint::Node(header, false)));
  bytes = cFootprint::Sum(
      bytes, KindFootprint(sizeof(cRTreeLeafNode), UsedInAll(USED_LEAF_NODES), cFootprint::Node(header, true)));
  bytes =
      cFootprint::Sum(bytes, KindFootprint(sizeof(cRTreeItem), UsedInAll(USED_ITEMS), cFootprint::InnerItem(header)));
  bytes = cFootprint::Sum(
      bytes, KindFootprint(sizeof(cRTreeLeafItem), UsedInAll(USED_LEAF_ITEMS), cFootprint::LeafItem(header)));
  bytes = cFootprint::Sum(bytes, cFootprint::Array(CornerWordCount(header), sizeof(uint32_t)));
  const uint64_t runs = static_cast<uint64_t>(RUN_CORNERS) * RunLength(header);
  bytes = cFootprint::Sum(bytes, cFootprint::Array(runs, sizeof(cTuple)));
  bytes = cFootprint::Sum(bytes, cFootprint::Product(runs, cFootprint::TupleHeap(header)));
  const uint64_t record = cFootprint::Sum(sizeof(cNodeRecord), cFootprint::Array(LevelRecordSize(header), 1));
  return cFootprint::Sum(bytes, cFootprint::Product(OBJECT_NUMBER, record));
}

cNodeRecord* cTreePool::GetLevelRecord(uint32_t level) {
  KELVARA_ASSERT(level < OBJECT_NUMBER, "level < OBJECT_NUMBER", "cTreePool");
  return &mLevelRecords[level];
}

cRTreeNode<cRTreeItem>* cTreePool::GetNode(uint32_t arrayOrder, uint32_t itemOrder) {
  CheckOrders(arrayOrder, itemOrder);
  return &mNodeArrays[arrayOrder][itemOrder];
}

cRTreeLeafNode* cTreePool::GetLeafNode(uint32_t arrayOrder, uint32_t itemOrder) {
  CheckOrders(arrayOrder, itemOrder);
  return &mLeafNodeArrays[arrayOrder][itemOrder];
}

cRTreeItem* cTreePool::GetItem(uint32_t arrayOrder, uint32_t itemOrder) {
  CheckOrders(arrayOrder, itemOrder);
  return &mItemArrays[arrayOrder][itemOrder];
}

cRTreeLeafItem* cTreePool::GetLeafItem(uint32_t arrayOrder, uint32_t itemOrder) {
  CheckOrders(arrayOrder, itemOrder);
  return &mLeafItemArrays[arrayOrder][itemOrder];
}

int32_t* cTreePool::GetBuffer(uint32_t arrayOrder) {
  KELVARA_ASSERT(arrayOrder < ARRAY_NUMBER, "arrayOrder < ARRAY_NUMBER", "cTreePool");
  return mBuffers[arrayOrder];
}
