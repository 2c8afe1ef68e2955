/*
 * Stores a point and its value as one record, the point first, so Write and Read must keep the
 * same order.
 */
#include "cRTreeLeafItem.h"

#include "cRTreeHeader.h"
#include "stream/cStream.h"

cRTreeLeafItem::cRTreeLeafItem(const cRTreeHeader* header) : cCommonRTreeItem(header) {}

void cRTreeLeafItem::Clear() {
  mTuple.Clear();
  mData = 0;
}

uint32_t cRTreeLeafItem::GetSize() const { return mTuple.GetSize() + sizeof mData; }

bool cRTreeLeafItem::Write(cStream* stream) const {
  // The value is still written when the point fails; either failure makes the result false.
  const bool point = mTuple.Write(stream);
  const bool value = stream->Write(&mData, sizeof mData);
  return point && value;
}

bool cRTreeLeafItem::Read(cStream* stream) {
  const bool point = mTuple.Read(stream);
  const bool value = stream->Read(&mData, sizeof mData);
  return point && value;
}

uint32_t cRTreeLeafItem::GetSize(const cRTreeHeader* header) {
  return cCommonRTreeItem::GetSize(header) + sizeof(int32_t);
}
