#include "KelvaraInternals.h"

#include "header/cRTreeHeader.h"
#include "node/cRTreeLeafItem.h"

// A handle is a plain pointer to the library object behind it.
void SetCoordinateWord(kelvara_leafitem* item, uint32_t index, uint32_t word, uint32_t value) {
  reinterpret_cast<cRTreeLeafItem*>(item)->GetTuple().GetValue(index).SetWord(word, value);
}

void SetMeasurements(kelvara_header* header, bool on) {
  cRTreeHeader* h = reinterpret_cast<cRTreeHeader*>(header);
  h->mMeasureQueryTime = h->mMeasureQueryCount = h->mMeasureCacheTime = h->mMeasureCacheCount = on;
}
