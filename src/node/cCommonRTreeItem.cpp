/*
 * Passes the item's operations on to its one tuple, whose space descriptor comes from the tree
 * header.
 */
#include "node/cCommonRTreeItem.h"

#include "header/cRTreeHeader.h"

cCommonRTreeItem::cCommonRTreeItem(const cRTreeHeader* header) : mTuple(header->GetSpaceDescriptor()) {}

void cCommonRTreeItem::Clear() { mTuple.Clear(); }

void cCommonRTreeItem::Resize(const cRTreeHeader* header) { mTuple.Resize(header->GetSpaceDescriptor()); }

uint32_t cCommonRTreeItem::GetSize() const { return mTuple.GetSize(); }

// Always prints in mode 0; `x` only passes through.
int cCommonRTreeItem::PrintLine(int x) const {
  mTuple.Print(0, "\n");
  return x;
}

// The stream is dereferenced unchecked, so it must not be null.
bool cCommonRTreeItem::Write(cStream* stream) const { return WriteTo(*stream); }

bool cCommonRTreeItem::Read(cStream* stream) { return ReadFrom(*stream); }

uint32_t cCommonRTreeItem::GetSize(const cRTreeHeader* header) { return header->GetSpaceDescriptor()->GetByteSum(); }

void cCommonRTreeItem::Print(int mode) const { mTuple.Print(mode, ""); }
