// An inner item: the bounding box of a subtree, low corner `mTuple` and high corner `mSecondTuple`.
// The link to the child belongs to the node that holds the item.
#pragma once

#include <cstdint>

#include "node/cCommonRTreeItem.h"
#include "common/cHyperRectangle.h"

class cRTreeItem : public cCommonRTreeItem {
 public:
  cRTreeItem() = default;
  cRTreeItem(const cRTreeItem&) = default;
  cRTreeItem& operator=(const cRTreeItem&) = default;

  void Clear() override;
  void Resize(const cRTreeHeader* header) override;
  uint32_t GetSize() const override;
  int PrintLine(int x) const override;
  // Both corners are written (read) even when the first fails.
  bool Write(cStream* stream) const override;
  bool Read(cStream* stream) override;
  template <class TStream>
  bool WriteTo(TStream& stream) const {
    const bool low = mTuple.WriteTo(stream);
    const bool high = mSecondTuple.WriteTo(stream);
    return low && high;
  }
  template <class TStream>
  bool ReadFrom(TStream& stream) {
    const bool low = mTuple.ReadFrom(stream);
    const bool high = mSecondTuple.ReadFrom(stream);
    return low && high;
  }

  static uint32_t GetSize(const cRTreeHeader* header);

  cTuple& GetSecondTuple() { return mSecondTuple; }
  const cTuple& GetSecondTuple() const { return mSecondTuple; }
  void SetSecondTuple(const cTuple& tuple) { mSecondTuple = tuple; }
  // No dimension has its low corner above its high corner.
  bool IsOrdered() const;
  // Inline: the query walk asks it of every entry of every node it visits.
  bool IsIntersected(const cTuple& ql, const cTuple& qh) const {
    return cHyperRectangle::IsIntersected(mTuple, mSecondTuple, ql, qh);
  }
  // "(low)x(high)", without a line end.
  void Print(int mode) const;

 private:
  cTuple mSecondTuple;
};
