#include "cToolTree.h"

#include "tree/cRTree.h"
#include "header/cRTreeHeader.h"
#include "node/cRTreeLeafItem.h"
#include "cStoredHeader.h"

namespace {

// Why the library refused to create or open `path`.
std::string Refusal(const std::string& path, int32_t errorCode, bool creating, const cCacheGeometry& cache) {
  if (errorCode == cRTree::ERROR_CACHE) {
    return "a node cache of " + std::to_string(cache.mRows) + "," + std::to_string(cache.mNodesPerRow) +
           " has no slots or needs too much memory";
  }
  if (errorCode == cRTree::ERROR_HEADER) return path + ": damaged or inconsistent header";
  return path + (creating ? ": cannot create the file" : ": cannot open the file for this (is it in use?)");
}

}  // namespace

cToolTree::~cToolTree() { Close(); }

bool cToolTree::BuildHeader(const std::vector<uint32_t>& bits, const cNodeSizing& sizing, std::string& error) {
  mHeader = f_header();
  f_header_CreateSpaceDescriptor(mHeader, static_cast<int32_t>(bits.size()), static_cast<int32_t>(bits[0]));
  for (size_t i = 1; i < bits.size(); i++) {
    f_header_GetSpaceDescriptor_SetBitSize(mHeader, static_cast<int32_t>(i), static_cast<int32_t>(bits[i]));
  }
  const int32_t innerItemSize = f_cRTreeItem_GetSize(mHeader);
  f_header_SetNodeItemSize(mHeader, innerItemSize);
  f_header_SetLeafNodeItemSize(mHeader, f_cRTreeLeafItem_GetSize(mHeader));
  // An inner capacity of n is the node size of n items with their links and the item count word.
  const uint64_t nodeSize = sizing.mInnerCapacity != 0 ? sizing.mInnerCapacity * (innerItemSize + 4ULL) + 4
                                                        : sizing.mNodeSize;
  if (nodeSize > INT32_MAX) {
    error = "a node of " + std::to_string(nodeSize) + " bytes is too large";
    return false;
  }
  if (nodeSize == 0) {
    f_header_ComputeNodeSize(mHeader);
  } else {
    f_header_SetNodeSize(mHeader, static_cast<int32_t>(nodeSize));
    f_header_ComputeNodeCapacity(mHeader);
  }
  mTree = f_tree(mHeader);
  if (mTree == nullptr) {
    error = "the library cannot build a tree of these sizes (a node must hold at least " +
            std::to_string(KELVARA_MIN_INNER_ITEM_CAPACITY) + " inner items and one leaf item and be at most " +
            std::to_string(KELVARA_MAX_NODE_SIZE) + " bytes)";
    return false;
  }
  mBits = bits;
  mPoint = f_leafitem(mHeader);
  mHigh = f_leafitem(mHeader);
  return true;
}

bool cToolTree::Create(const std::string& path, const std::vector<uint32_t>& bits, const cNodeSizing& sizing,
                       const cCacheGeometry& cache, std::string& error) {
  Close();
  if (!BuildHeader(bits, sizing, error)) {
    Close();
    return false;
  }
  if (f_tree_Create(mTree, path.c_str(), cache.mRows, cache.mNodesPerRow) != 1) {
    error = Refusal(path, GetTree().GetErrorCode(), true, cache);
    Close();
    return false;
  }
  mPath = path;
  return true;
}

bool cToolTree::Open(const std::string& path, bool readOnly, const cCacheGeometry& cache, std::string& error) {
  Close();
  cRTreeHeader stored;
  if (!cStoredHeader::Read(path, stored, error)) return false;
  std::vector<uint32_t> bits;
  for (uint32_t i = 0; i < stored.GetSpaceDescriptor()->GetDimension(); i++) {
    bits.push_back(static_cast<uint32_t>(stored.GetSpaceDescriptor()->GetBitSize(i)));
  }
  cNodeSizing sizing;
  sizing.mNodeSize = stored.mNodeSize;
  if (!BuildHeader(bits, sizing, error)) {
    error = path + ": damaged header (" + error + ")";
    Close();
    return false;
  }
  if (f_tree_Open(mTree, path.c_str(), readOnly ? 1 : 0, cache.mRows, cache.mNodesPerRow) != 1) {
    error = Refusal(path, GetTree().GetErrorCode(), false, cache);
    Close();
    return false;
  }
  mPath = path;
  return true;
}

bool cToolTree::Close() {
  const bool closed = mTree == nullptr || f_tree_Close(mTree) == 1;
  f_leafitem_delete(mPoint);
  f_leafitem_delete(mHigh);
  f_header_delete(mHeader);
  mTree = nullptr;
  mPoint = mHigh = nullptr;
  mHeader = nullptr;
  mBits.clear();
  mPath.clear();
  return closed;
}

void cToolTree::SetPoint(kelvara_leafitem* item, const tPoint& point) {
  cTuple& tuple = reinterpret_cast<cRTreeLeafItem*>(item)->GetTuple();
  for (uint32_t i = 0; i < point.size(); i++) {
    f_leafitem_GetTuple_GetValue_SetInt(item, static_cast<int32_t>(i), static_cast<int32_t>(point[i].GetWord(0)));
    cBitString& coordinate = tuple.GetValue(i);
    for (uint32_t word = 1; word < coordinate.GetWordCount(); word++) coordinate.SetWord(word, point[i].GetWord(word));
  }
}

std::vector<int32_t> cToolTree::TakeValues(int32_t* values, int32_t count) {
  std::vector<int32_t> taken;
  if (values != nullptr) taken.assign(values, values + count);
  f_tuples_Delete(values);
  return taken;
}

bool cToolTree::Insert(const tPoint& point, int32_t value) {
  SetPoint(mPoint, point);
  return f_tree_Insert(mTree, mPoint, value) == 1;
}

std::vector<int32_t> cToolTree::Find(const tPoint& point) {
  SetPoint(mPoint, point);
  int32_t* values = nullptr;
  const int32_t count = f_tree_Find(mTree, mPoint, &values);
  return TakeValues(values, count);
}

std::vector<int32_t> cToolTree::Range(const tPoint& low, const tPoint& high) {
  SetPoint(mPoint, low);
  SetPoint(mHigh, high);
  int32_t* values = nullptr;
  const int32_t count = f_tree_RangeQuery(mTree, mPoint, mHigh, &values);
  return TakeValues(values, count);
}

cRTree& cToolTree::GetTree() { return *reinterpret_cast<cRTree*>(mTree); }

const cRTreeHeader& cToolTree::GetHeader() { return *GetTree().GetHeader(); }
