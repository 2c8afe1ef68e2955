/*
 * Builds nine arrays of 64 objects for each node and item kind and sizes for the header those that
 * the role tables cover. The constexpr helpers derive the sized ranges from these tables and check
 * at compile time that the roles fit and stay apart. Init creates and sizes the objects, then
 * FillScratch enters their addresses in mScratch, so Init has to run before any getter is used.
 * EstimateFootprint works from the same tables and length functions without building anything, so
 * a change to either side must be weighed against the other.
 */
#include "storage/cTreePool.h"

#include "algorithm/cEnlargementBoxes.h"
#include "storage/cFootprint.h"
#include "header/cLimits.h"
#include "common/cAssert.h"

namespace {

typedef cTreePool::cRole cRole;

// The roles of each kind. Only their objects are sized for the header; the others stay constructed but
// unsized, so a large node costs 7 sized node objects, not 1152.
constexpr cRole NODE_ROLES[] = {cTreePool::INSERT_NODES, cTreePool::SCRATCH_NODE};
constexpr cRole LEAF_NODE_ROLES[] = {cTreePool::INSERT_LEAVES, cTreePool::SCRATCH_LEAF};
constexpr cRole ITEM_ROLES[] = {cTreePool::INSERT_ENTRIES, cTreePool::CHOICE_ENTRIES};
constexpr cRole LEAF_ITEM_ROLES[] = {cTreePool::INSERT_POINT, cTreePool::SPARE_POINT, cTreePool::DIVISION_POINTS,
                                     cTreePool::PART_POINTS};

// Objects 0 .. Used - 1 of array `arrayOrder` belong to some role of the kind.
template <size_t N>
constexpr uint32_t Used(const cRole (&roles)[N], uint32_t arrayOrder) {
  // Takes the highest end among the array's roles, not the sum of their counts, so a gap below it
  // would be sized as well. For LEAF_ITEM_ROLES, array 0 gives max(0 + 1, 1 + 1) = 2, array 1
  // gives max(0 + 2, 2 + 4) = 6, and the other arrays give 0.
  uint32_t used = 0;
  for (const cRole& role : roles) {
    if (role.mArray == arrayOrder && role.mFirst + role.mCount > used) used = role.mFirst + role.mCount;
  }
  return used;
}

template <size_t N>
constexpr uint32_t UsedInAll(const cRole (&roles)[N]) {
  uint32_t count = 0;
  for (uint32_t a = 0; a < cTreePool::ARRAY_NUMBER; a++) count += Used(roles, a);
  return count;
}

// An empty role fails too; a role may end exactly at OBJECT_NUMBER, since mFirst + mCount is one
// past its last object.
template <size_t N>
constexpr bool FitThePool(const cRole (&roles)[N]) {
  for (const cRole& role : roles) {
    if (role.mArray >= cTreePool::ARRAY_NUMBER || role.mCount == 0 ||
        role.mFirst + role.mCount > cTreePool::OBJECT_NUMBER) {
      return false;
    }
  }
  return true;
}

// Roles are half-open ranges, so touching ones pass: DIVISION_POINTS ends at 0 + 2 and PART_POINTS
// starts at 2. The object kind is not compared, so the answer has a meaning only for two roles of
// one kind.
constexpr bool Disjoint(const cRole& a, const cRole& b) {
  return a.mArray != b.mArray || a.mFirst + a.mCount <= b.mFirst || b.mFirst + b.mCount <= a.mFirst;
}

static_assert(FitThePool(NODE_ROLES) && FitThePool(LEAF_NODE_ROLES) && FitThePool(ITEM_ROLES) &&
                  FitThePool(LEAF_ITEM_ROLES),
              "every role lies within its array");
// Roles in use at one time never share an object; the insertion's point and spare stay apart from its work.
static_assert(Disjoint(cTreePool::DIVISION_POINTS, cTreePool::PART_POINTS) &&
                  Disjoint(cTreePool::INSERT_POINT, cTreePool::SPARE_POINT) &&
                  Disjoint(cTreePool::INSERT_ENTRIES, cTreePool::CHOICE_ENTRIES) &&
                  Disjoint(cTreePool::INSERT_NODES, cTreePool::SCRATCH_NODE) &&
                  Disjoint(cTreePool::INSERT_LEAVES, cTreePool::SCRATCH_LEAF),
              "the objects of roles that work together are apart");
// FillScratch loops up to the cNodeScratch counts while CheckRole tests against the role counts; a
// role made too small stops the build here instead of failing in Init.
static_assert(cTreePool::CHOICE_ENTRIES.mCount == cNodeScratch::CHOICE_TUPLES &&
                  cTreePool::PART_POINTS.mCount == cNodeScratch::PART_TUPLES &&
                  cTreePool::DIVISION_POINTS.mCount == cNodeScratch::DIVISION_CORNERS &&
                  cTreePool::CHOICE_ENTRIES.mCount >= cNodeScratch::DIVISION_CORNERS,
              "the scratch table takes its tuples from the roles");
static_assert(cTreePool::PATH_BUFFER < cTreePool::ARRAY_NUMBER, "the path buffer is one of the buffers");

// Words of the subtree choice's corners: an inner node holding one entry too many, when every coordinate
// fits a word.
uint64_t CornerWordCount(const cRTreeHeader& header) {
  const cSpaceDescriptor* space = header.GetSpaceDescriptor();
  if (space == nullptr) return 0;
  for (uint32_t d = 0; d < space->GetDimension(); d++) {
    // One coordinate wider than 32 bits is enough to give up the corner words; the scratch then
    // gets a count of 0.
    if (space->GetBitSize(d) > 32) return 0;
  }
  const uint64_t entries = static_cast<uint64_t>(header.mInnerItemCapacity) + header.mOverflowItemCount;
  return cWordBoxes<>::WordCount(space->GetDimension(), entries);
}

// The node size of a header that can have a tree; none for one that cannot.
uint32_t LevelRecordSize(const cRTreeHeader& header) {
  return header.mNodeSize <= cLimits::MAX_AREA_SIZE ? header.mNodeSize : 0;
}

// The run corners of the inner split: low and high of the head and the tail runs, one per entry.
const uint32_t RUN_CORNERS = cNodeScratch::RUN_CORNERS;

// Gives 0 without a space descriptor or with a capacity above the limit; Init then makes no run
// corners and the estimate charges none. Otherwise a row also has room for the entries of an
// overflowing node.
uint32_t RunLength(const cRTreeHeader& header) {
  return header.GetSpaceDescriptor() != nullptr && header.mInnerItemCapacity <= cLimits::MAX_AREA_SIZE
             ? header.mInnerItemCapacity + header.mOverflowItemCount
             : 0;
}

// Bytes of every object of one kind: the unsized ones as constructed, the used ones sized.
uint64_t KindFootprint(uint64_t objectBytes, uint32_t used, uint64_t sizedBytes) {
  // Each kind has 9 * 64 = 576 objects. With 4 nodes used, 572 are charged at their bare object
  // size and 4 at sizedBytes, which therefore has to include the object itself.
  const uint64_t all = static_cast<uint64_t>(cTreePool::ARRAY_NUMBER) * cTreePool::OBJECT_NUMBER;
  return cFootprint::Sum((all - used) * objectBytes, cFootprint::Product(used, sizedBytes));
}

// Checks the array bounds alone: array 5, item 10 passes although no role covers it, so the caller
// gets an object that Init never sized.
void CheckOrders(uint32_t arrayOrder, uint32_t itemOrder) {
  KELVARA_ASSERT(arrayOrder < cTreePool::ARRAY_NUMBER && itemOrder < cTreePool::OBJECT_NUMBER,
                 "arrayOrder < ARRAY_NUMBER && itemOrder < OBJECT_NUMBER", "cTreePool");
}

}  // namespace

// The empty initialisers set every pointer to null, which Init takes as missing and delete[]
// accepts, so a pool can be destroyed before its first Init.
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
    // Objects are created once and kept by a later Init, so their addresses outlast a change of
    // header.
    if (mNodeArrays[a] == nullptr) mNodeArrays[a] = new cRTreeNode<cRTreeItem>[OBJECT_NUMBER];
    if (mLeafNodeArrays[a] == nullptr) mLeafNodeArrays[a] = new cRTreeLeafNode[OBJECT_NUMBER];
    if (mItemArrays[a] == nullptr) mItemArrays[a] = new cRTreeItem[OBJECT_NUMBER];
    if (mLeafItemArrays[a] == nullptr) mLeafItemArrays[a] = new cRTreeLeafItem[OBJECT_NUMBER];
    if (mBuffers[a] == nullptr) mBuffers[a] = new int32_t[BUFFER_SIZE / sizeof(int32_t)]();

    for (uint32_t i = 0; i < Used(NODE_ROLES, a); i++) mNodeArrays[a][i].Init(header, false);
    for (uint32_t i = 0; i < Used(LEAF_NODE_ROLES, a); i++) mLeafNodeArrays[a][i].Init(header, true);
    for (uint32_t i = 0; i < Used(ITEM_ROLES, a); i++) mItemArrays[a][i].Resize(header);
    for (uint32_t i = 0; i < Used(LEAF_ITEM_ROLES, a); i++) mLeafItemArrays[a][i].Resize(header);
  }
  mCornerWords.Resize(0);
  mCornerWords.Resize(static_cast<uint32_t>(CornerWordCount(*header)));
  mRunLength = RunLength(*header);
  mRunCorners.Resize(0);
  mRunCorners.Resize(RUN_CORNERS * mRunLength);
  // RunLength is 0 without a space descriptor, so the array is empty then and no tuple is sized
  // with a null one.
  for (uint32_t i = 0; i < mRunCorners.Count(); i++) mRunCorners[i].Resize(header->GetSpaceDescriptor());
  // This is also the stride by which GetLevelRoom finds a room, so it has to be set before
  // mLevelWords is sized from it.
  mLevelWordCount = (LevelRecordSize(*header) + cNodeRecord::READ_SLACK) / sizeof(uint32_t);
  mLevelWords.Resize(0);
  mLevelWords.Resize(OBJECT_NUMBER * mLevelWordCount);
  // The null test has to stand before the dereference in the same condition. If any part fails,
  // Init still succeeds and the scratch gets a null pointer in place of the companions.
  const bool companions = header->GetSpaceDescriptor() != nullptr && header->mInnerItemCapacity <= cLimits::MAX_AREA_SIZE &&
                          mCompanions.Init(*header->GetSpaceDescriptor(), header->mInnerItemCapacity + header->mOverflowItemCount);
  mScratch.mCompanions = companions ? &mCompanions : nullptr;
  // Has to come after the resizing: it copies array addresses and counts, which would go stale if
  // an array were resized afterwards.
  FillScratch();
  return true;
}

void cTreePool::FillScratch() {
  for (uint32_t order = 0; order < cNodeScratch::CHOICE_TUPLES; order++) {
    mScratch.mChoiceTuples[order] = &GetItem(CHOICE_ENTRIES, order)->GetTuple();
  }
  // PART_POINTS starts at item 2, so mPartTuples[0] is the tuple of leaf item 2 in array 1, just
  // behind the two division corners.
  for (uint32_t order = 0; order < cNodeScratch::PART_TUPLES; order++) {
    mScratch.mPartTuples[order] = &GetLeafItem(PART_POINTS, order)->GetTuple();
  }
  for (uint32_t corner = 0; corner < cNodeScratch::DIVISION_CORNERS; corner++) {
    mScratch.mLeafDivisionCorners[corner] = &GetLeafItem(DIVISION_POINTS, corner)->GetTuple();
  }
  mScratch.mTemporaryNode = GetNode(SCRATCH_NODE, 0);
  mScratch.mTemporaryLeaf = GetLeafNode(SCRATCH_LEAF, 0);
  mScratch.mCornerWords = mCornerWords.GetArray();
  mScratch.mCornerWordCount = mCornerWords.Count();
  mScratch.mRunCorners = mRunCorners.GetArray();
  mScratch.mRunLength = mRunLength;
}

uint64_t cTreePool::EstimateFootprint(const cRTreeHeader& header) {
  uint64_t bytes = static_cast<uint64_t>(ARRAY_NUMBER) * BUFFER_SIZE;
  bytes = cFootprint::Sum(
      bytes, KindFootprint(sizeof(cRTreeNode<cRTreeItem>), UsedInAll(NODE_ROLES), cFootprint::Node(header, false)));
  bytes = cFootprint::Sum(
      bytes, KindFootprint(sizeof(cRTreeLeafNode), UsedInAll(LEAF_NODE_ROLES), cFootprint::Node(header, true)));
  bytes =
      cFootprint::Sum(bytes, KindFootprint(sizeof(cRTreeItem), UsedInAll(ITEM_ROLES), cFootprint::InnerItem(header)));
  bytes = cFootprint::Sum(
      bytes, KindFootprint(sizeof(cRTreeLeafItem), UsedInAll(LEAF_ITEM_ROLES), cFootprint::LeafItem(header)));
  bytes = cFootprint::Sum(bytes, cFootprint::Array(CornerWordCount(header), sizeof(uint32_t)));
  // Each run corner is charged twice below: for the tuple object in the array and for the heap
  // bytes that the tuple holds.
  const uint64_t runs = static_cast<uint64_t>(RUN_CORNERS) * RunLength(header);
  bytes = cFootprint::Sum(bytes, cFootprint::Array(runs, sizeof(cTuple)));
  bytes = cFootprint::Sum(bytes, cFootprint::Product(runs, cFootprint::TupleHeap(header)));
  const uint64_t record = cFootprint::Sum(sizeof(cNodeRecord), cFootprint::Array(LevelRecordSize(header), 1));
  return cFootprint::Sum(bytes, cFootprint::Product(OBJECT_NUMBER, record));
}

uint32_t* cTreePool::GetLevelRoom(uint32_t level) {
  KELVARA_ASSERT(level < OBJECT_NUMBER, "level < OBJECT_NUMBER", "cTreePool");
  return mLevelWords.GetArray() + static_cast<size_t>(level) * mLevelWordCount;
}

// Keeps an order from sliding into the next role. Order 2 of DIVISION_POINTS would be item 2 of
// array 1, the first of PART_POINTS, which CheckOrders alone would let through.
void cTreePool::CheckRole(const cRole& role, uint32_t order) {
  KELVARA_ASSERT(order < role.mCount, "order < role.mCount", "cTreePool");
}

cRTreeNode<cRTreeItem>* cTreePool::GetNode(const cRole& role, uint32_t order) {
  CheckRole(role, order);
  return GetNode(role.mArray, role.mFirst + order);
}

cRTreeLeafNode* cTreePool::GetLeafNode(const cRole& role, uint32_t order) {
  CheckRole(role, order);
  return GetLeafNode(role.mArray, role.mFirst + order);
}

cRTreeItem* cTreePool::GetItem(const cRole& role, uint32_t order) {
  CheckRole(role, order);
  return GetItem(role.mArray, role.mFirst + order);
}

cRTreeLeafItem* cTreePool::GetLeafItem(const cRole& role, uint32_t order) {
  CheckRole(role, order);
  return GetLeafItem(role.mArray, role.mFirst + order);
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
