/*
 * Turns the C handles back into the library objects they point to and acts on those objects in
 * place. No handle changes owner here, and each one passed in must be of the kind its parameter
 * names.
 */
#include "KelvaraInternals.h"

#include "header/cRTreeHeader.h"
#include "node/cRTreeLeafItem.h"
#include "tree/cNearestQuery.h"
#include "tree/cRTree.h"

// A handle is a plain pointer to the library object behind it.
void SetCoordinateWord(kelvara_leafitem* item, uint32_t index, uint32_t word, uint32_t value) {
  reinterpret_cast<cRTreeLeafItem*>(item)->GetTuple().GetValue(index).SetWord(word, value);
}

void SetMeasurements(kelvara_header* header, bool on) {
  cRTreeHeader* h = reinterpret_cast<cRTreeHeader*>(header);
  // One flag sets all four switches, so timing and counting cannot be chosen apart here.
  h->mMeasureQueryTime = h->mMeasureQueryCount = h->mMeasureCacheTime = h->mMeasureCacheCount = on;
}

void HoldTimers(kelvara_tree* tree) { reinterpret_cast<cRTree*>(tree)->HoldTimers(); }

void MapFile(kelvara_tree* tree, uint64_t bytes) { reinterpret_cast<cRTree*>(tree)->MapFile(bytes); }

void NearestValues(kelvara_tree* tree, kelvara_leafitem* point, uint32_t k, std::vector<int32_t>& values) {
  // Being static, both objects are shared by all callers, so calls must not overlap.
  static cNearestQuery query;  // keeps its working room from one query to the next
  static cNearestResult result;
  cNearestOptions options;
  options.mCount = k;
  result.Clear();
  query.Run(*reinterpret_cast<cRTree*>(tree), reinterpret_cast<cRTreeLeafItem*>(point)->GetTuple(), options, result);
  // Fewer than k values come back when the result holds fewer.
  values.resize(result.GetCount());
  for (uint64_t i = 0; i < result.GetCount(); i++) values[i] = result.GetValue(i);
}

bool DeleteItem(kelvara_tree* tree, kelvara_leafitem* item, int32_t value) {
  uint64_t removed = 0;
  return reinterpret_cast<cRTree*>(tree)->Delete(reinterpret_cast<cRTreeLeafItem*>(item)->GetTuple(), value, removed);
}
