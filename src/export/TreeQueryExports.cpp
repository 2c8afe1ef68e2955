// Insertion and queries of the tree family: handle translation, the pooled insert item and the value
// arrays handed to the host. No exception leaves here.
#include <cstdlib>
#include <new>

#include "tree/cRTree.h"
#include "storage/cTreePool.h"
#include "kelvara.h"

namespace {

cRTree* AsTree(kelvara_tree* tree) { return reinterpret_cast<cRTree*>(tree); }
cRTreeLeafItem* AsItem(kelvara_leafitem* item) { return reinterpret_cast<cRTreeLeafItem*>(item); }

// Whether the host's point can be copied into the tree's objects: its space is the tree's.
bool IsTreeSpace(cRTree& tree, const cRTreeLeafItem& item) {
  const cSpaceDescriptor* space = item.GetTuple().GetSpaceDescriptor();
  return space != nullptr && space->IsSameSpace(*tree.GetHeader()->GetSpaceDescriptor());
}

// A new malloc'ed array of the values of the last query, in the order found; never null on success, even
// for no values. Null when memory runs out.
int32_t* CopyValues(const cQueryResult& result) {
  const uint32_t count = result.GetCount();
  int32_t* values = static_cast<int32_t*>(std::malloc((count != 0 ? count : 1) * sizeof(int32_t)));
  if (values == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; i++) values[i] = result.GetValue(i);
  return values;
}

// Hands the values of the last query to the host; their count, or 0 (and a null array) on failure.
int32_t HandOut(const cQueryResult& result, int32_t** values) {
  *values = CopyValues(result);
  return *values != nullptr ? static_cast<int32_t>(result.GetCount()) : 0;
}

}  // namespace

extern "C" {

KELVARA_API int32_t KELVARA_CALL f_tree_Insert(kelvara_tree* tree, kelvara_leafitem* item, int32_t value) {
  if (tree == nullptr || item == nullptr || !IsTreeSpace(*AsTree(tree), *AsItem(item))) return 0;
  try {
    cRTreeLeafItem& pooled = *AsTree(tree)->GetHeader()->mTreePool->GetLeafItem(cTreePool::INSERT_POINT, 0);
    pooled.SetTuple(AsItem(item)->GetTuple());
    pooled.mData = value;
    return AsTree(tree)->Insert(pooled) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

KELVARA_API int32_t KELVARA_CALL f_tree_Find(kelvara_tree* tree, kelvara_leafitem* item, int32_t** values) {
  if (tree == nullptr || item == nullptr || values == nullptr) return 0;
  try {
    cQueryResult& result = AsTree(tree)->GetQueryResult();
    result.Clear();
    AsTree(tree)->Find(AsItem(item)->GetTuple());
    const int32_t count = HandOut(result, values);
    if (*values != nullptr && count == 1) AsItem(item)->mData = result.GetValue(0);
    return count;
  } catch (const std::bad_alloc&) {
    *values = nullptr;
    return 0;
  }
}

KELVARA_API int32_t KELVARA_CALL f_tree_RangeQuery(kelvara_tree* tree, kelvara_leafitem* low, kelvara_leafitem* high,
                                                   int32_t** values) {
  if (tree == nullptr || low == nullptr || high == nullptr || values == nullptr) return 0;
  try {
    cQueryResult& result = AsTree(tree)->GetQueryResult();
    AsTree(tree)->RangeQuery(AsItem(low)->GetTuple(), AsItem(high)->GetTuple());
    const int32_t count = HandOut(result, values);
    result.Clear();
    return count;
  } catch (const std::bad_alloc&) {
    *values = nullptr;
    return 0;
  }
}

}  // extern "C"
