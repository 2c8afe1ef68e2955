// The walk family of the index API: the node walk, the tree's make-up and the queries' cache counts.
// Handle translation only; no exception leaves here.
#include "api/cIndex.h"
#include "kelvara_index.h"

namespace {

cIndex* AsIndex(kv_index* index) { return reinterpret_cast<cIndex*>(index); }
cIndex* AsIndex(const kv_index* index) { return reinterpret_cast<cIndex*>(const_cast<kv_index*>(index)); }

}  // namespace

extern "C" {

KV_API uint64_t kv_inner_node_count(const kv_index* index) {
  return index != nullptr ? AsIndex(index)->GetInnerNodeCount() : 0;
}

KV_API uint64_t kv_leaf_node_count(const kv_index* index) {
  return index != nullptr ? AsIndex(index)->GetLeafNodeCount() : 0;
}

KV_API uint64_t kv_inner_entry_count(const kv_index* index) {
  return index != nullptr ? AsIndex(index)->GetInnerEntryCount() : 0;
}

KV_API uint64_t kv_cache_count(kv_index* index, kv_cache_counter counter) {
  return index != nullptr ? AsIndex(index)->GetCacheCount(static_cast<int32_t>(counter)) : 0;
}

KV_API kv_status* kv_walk(kv_index* index, uint32_t levels, int with_points, kv_node_visitor visitor,
                          void* context) {
  if (index == nullptr) return cStatus(KV_INVALID_ARGUMENT, "index: null").Release();
  if (visitor == nullptr) return cStatus(KV_INVALID_ARGUMENT, "visitor: null").Release();
  return Guarded([&] { return AsIndex(index)->Walk(levels, with_points != 0, visitor, context); });
}

}  // extern "C"
