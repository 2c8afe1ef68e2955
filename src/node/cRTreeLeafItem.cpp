/*
 * Extends the base item and its point by a signed value, which is cleared, counted and transferred
 * together with the point.
 */
#include "node/cRTreeLeafItem.h"

#include "header/cRTreeHeader.h"
#include "stream/cStream.h"

cRTreeLeafItem::cRTreeLeafItem(const cRTreeHeader* header) : cCommonRTreeItem(header) {}

void cRTreeLeafItem::Clear() {
  mTuple.Clear();
  mData = 0;
}

uint32_t cRTreeLeafItem::GetSize() const { return mTuple.GetSize() + sizeof mData; }

bool cRTreeLeafItem::Write(cStream* stream) const { return WriteTo(*stream); }

bool cRTreeLeafItem::Read(cStream* stream) { return ReadFrom(*stream); }

// Counts the 4 bytes that WriteTo adds after the point.
uint32_t cRTreeLeafItem::GetSize(const cRTreeHeader* header) {
  return cCommonRTreeItem::GetSize(header) + sizeof(int32_t);
}
