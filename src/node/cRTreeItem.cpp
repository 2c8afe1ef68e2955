/*
 * Clears, resizes, measures and transfers a bounding box item by treating its low and high corners
 * alike, both bound to the header's space by Resize.
 */
#include "node/cRTreeItem.h"

#include <cstdio>

#include "header/cRTreeHeader.h"
#include "common/cHyperRectangle.h"

void cRTreeItem::Clear() {
  mTuple.Clear();
  mSecondTuple.Clear();
}

void cRTreeItem::Resize(const cRTreeHeader* header) {
  mTuple.Resize(header->GetSpaceDescriptor());
  mSecondTuple.Resize(header->GetSpaceDescriptor());
}

uint32_t cRTreeItem::GetSize() const { return mTuple.GetSize() + mSecondTuple.GetSize(); }

// Shows the high corner only and hands x back unchanged.
int cRTreeItem::PrintLine(int x) const {
  mSecondTuple.Print(0, "\n");
  return x;
}

bool cRTreeItem::Write(cStream* stream) const { return WriteTo(*stream); }

bool cRTreeItem::Read(cStream* stream) { return ReadFrom(*stream); }

// Two corners of one space take twice the base item's size.
uint32_t cRTreeItem::GetSize(const cRTreeHeader* header) { return 2 * cCommonRTreeItem::GetSize(header); }

bool cRTreeItem::IsOrdered() const { return cHyperRectangle::IsOrdered(mTuple, mSecondTuple); }

void cRTreeItem::Print(int mode) const {
  mTuple.Print(mode, "");
  std::printf("x");
  mSecondTuple.Print(mode, "");
}
