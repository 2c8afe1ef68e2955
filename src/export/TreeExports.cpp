// The tree family of the exported interface, except insertion and queries: handles are cRTree and
// cRTreeHeader objects. No exception leaves here.
#include <algorithm>
#include <cstdint>

#include "tree/cRTree.h"
#include "measure/cQueryStatistics.h"
#include "header/cRTreeHeader.h"
#include "kelvara.h"

namespace {

// std::min takes references to two values of one type, and this copy is a uint32_t object it can
// bind to.
const uint32_t OVERLAP_COUNTER = cQueryStatistics::OVERLAP_COUNTER;

cRTree* AsTree(kelvara_tree* tree) { return reinterpret_cast<cRTree*>(tree); }

// Runs `body`, answering `failure` when it throws.
template <class Result, class Body>
Result Guarded(Result failure, Body body) {
  // The body runs inside the try block and its value is converted to Result, so callers name the
  // type or pass a failure value of the right one. Catching everything keeps exceptions from
  // crossing into the host, which then can't tell a throw from an ordinary failure.
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// Chosen when the only argument is the body. A throw ends the body early and the caller isn't
// told.
template <class Body>
void Guarded(Body body) {
  try {
    body();
  } catch (...) {
  }
}

int32_t AsResult(bool succeeded) { return succeeded ? 1 : 0; }

// Negative row counts are no rows.
uint32_t AsRows(int32_t rows) { return rows < 0 ? 0 : static_cast<uint32_t>(rows); }

// Caps the reported order at the last counter, so a tree with a single counter answers 0.
uint32_t OverlapCounterOrder(cRTree* tree) {
  return std::min(OVERLAP_COUNTER, tree->GetQueryStatistics()->GetCounterCount() - 1);
}

}  // namespace

// The host owns the returned tree until f_tree_Close deletes it. Null means a null header or a
// throw while building.
KELVARA_API kelvara_tree* KELVARA_CALL f_tree(kelvara_header* header) {
  if (header == nullptr) return nullptr;
  return Guarded<kelvara_tree*>(nullptr, [&] {
    return reinterpret_cast<kelvara_tree*>(cRTree::Build(*reinterpret_cast<cRTreeHeader*>(header)));
  });
}

KELVARA_API int32_t KELVARA_CALL f_tree_Create(kelvara_tree* tree, const char* fileName, int32_t rows,
                                               int32_t nodesPerRow) {
  if (tree == nullptr || fileName == nullptr) return 0;
  return Guarded(0, [&] { return AsResult(AsTree(tree)->Create(fileName, AsRows(rows), nodesPerRow)); });
}

KELVARA_API int32_t KELVARA_CALL f_tree_Open(kelvara_tree* tree, const char* fileName, int32_t readOnly, int32_t rows,
                                             int32_t nodesPerRow) {
  if (tree == nullptr || fileName == nullptr) return 0;
  return Guarded(0, [&] { return AsResult(AsTree(tree)->Open(fileName, readOnly != 0, AsRows(rows), nodesPerRow)); });
}

KELVARA_API int32_t KELVARA_CALL f_tree_Flush(kelvara_tree* tree) {
  if (tree == nullptr) return 0;
  return Guarded(0, [&] { return AsResult(AsTree(tree)->Flush()); });
}

KELVARA_API int32_t KELVARA_CALL f_tree_Close(kelvara_tree* tree) {
  if (tree == nullptr) return 0;
  // The result is taken before the delete, since Close needs the living object. The delete follows
  // even when Close fails or throws, so the handle is dead after one call whatever the answer, and
  // a failed close can't be tried again.
  const int32_t closed = Guarded(0, [&] { return AsResult(AsTree(tree)->Close()); });
  delete AsTree(tree);
  return closed;
}

// Does nothing because f_tree_Close has already deleted the tree. Deleting here as well would free
// the object twice for a host that calls both.
KELVARA_API void KELVARA_CALL f_tree_Delete(void*) {}

KELVARA_API int32_t KELVARA_CALL f_tree_PrintInfo(kelvara_tree* tree) {
  if (tree == nullptr) return 0;
  return Guarded(0, [&] { return static_cast<int32_t>(AsTree(tree)->PrintInfo()); });
}

KELVARA_API void KELVARA_CALL f_tree_GetCacheStatistics_Reset(kelvara_tree* tree) {
  if (tree != nullptr) Guarded([&] { AsTree(tree)->GetCacheStatistics().Reset(); });
}

KELVARA_API int32_t KELVARA_CALL f_tree_GetCacheStatistics_Print(kelvara_tree* tree, const char* fileName) {
  if (tree == nullptr) return 0;
  return Guarded(0, [&] { return AsResult(AsTree(tree)->GetCacheStatistics().Print(fileName)); });
}

KELVARA_API int32_t KELVARA_CALL f_tree_GetQueryStatistics_GetCounter_Reset(kelvara_tree* tree) {
  if (tree == nullptr) return 0;
  return Guarded(0, [&] {
    // The return value is the counter's order after capping, not its value, so 0 can mean the
    // first counter as well as a null tree or a throw.
    AsTree(tree)->GetQueryStatistics()->GetCounter(OVERLAP_COUNTER).Reset();
    return static_cast<int32_t>(OverlapCounterOrder(AsTree(tree)));
  });
}

KELVARA_API uint32_t KELVARA_CALL f_tree_GetQueryStatistics_GetCounter_GetValue(kelvara_tree* tree) {
  if (tree == nullptr) return 0;
  // The failure value is 0u so that Result becomes uint32_t and large counts keep their value. A 0
  // may also stand for a null tree or a throw.
  return Guarded(0u, [&] { return AsTree(tree)->GetQueryStatistics()->GetCounter(OVERLAP_COUNTER).GetValue(); });
}
