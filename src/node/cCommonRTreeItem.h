// An item of the R-tree: its first tuple and the record operations shared by inner and leaf items.
// The tuple points to the header's space descriptor, which the item does not own.
#pragma once

#include <cstdint>

#include "node/cObjTreeItem.h"
#include "common/cTuple.h"

class cRTreeHeader;
class cStream;

class cCommonRTreeItem : public cObjTreeItem {
 public:
  cCommonRTreeItem() = default;
  // The zero point of the header's space.
  explicit cCommonRTreeItem(const cRTreeHeader* header);
  cCommonRTreeItem(const cCommonRTreeItem&) = default;
  cCommonRTreeItem& operator=(const cCommonRTreeItem&) = default;

  virtual void Clear();
  // Binds the tuples to the header's space; coordinates are unspecified afterwards.
  virtual void Resize(const cRTreeHeader* header);
  // Bytes of the item record.
  virtual uint32_t GetSize() const;
  // Prints the last tuple on its own line; returns `x`.
  virtual int PrintLine(int x) const;
  virtual bool Write(cStream* stream) const;
  virtual bool Read(cStream* stream);
  virtual ~cCommonRTreeItem() = default;

  // The record through any stream type, without dispatch; the node record uses these.
  template <class TStream>
  bool WriteTo(TStream& stream) const {
    return mTuple.WriteTo(stream);
  }
  template <class TStream>
  bool ReadFrom(TStream& stream) {
    return mTuple.ReadFrom(stream);
  }

  // Bytes of the record for the header's space.
  static uint32_t GetSize(const cRTreeHeader* header);

  cTuple& GetTuple() { return mTuple; }
  const cTuple& GetTuple() const { return mTuple; }
  void SetTuple(const cTuple& tuple) { mTuple = tuple; }
  // A point is a box whose corners coincide, so it is always ordered.
  bool IsOrdered() const { return true; }
  void Print(int mode) const;

 protected:
  cTuple mTuple;
};
