// A leaf item: a point (`mTuple`) and the signed 32-bit value the host stored with it.
#pragma once

#include <cstdint>

#include "node/cCommonRTreeItem.h"

class cRTreeLeafItem : public cCommonRTreeItem {
 public:
  // Without a space until Resize binds it.
  cRTreeLeafItem() = default;
  // The zero point of the header's space, value 0.
  explicit cRTreeLeafItem(const cRTreeHeader* header);
  cRTreeLeafItem(const cRTreeLeafItem&) = default;
  cRTreeLeafItem& operator=(const cRTreeLeafItem&) = default;

  void Clear() override;
  uint32_t GetSize() const override;
  // The point, then the value as 4 bytes; both parts are attempted even when the first fails.
  bool Write(cStream* stream) const override;
  bool Read(cStream* stream) override;
  template <class TStream>
  bool WriteTo(TStream& stream) const {
    const bool point = mTuple.WriteTo(stream);
    const bool value = stream.Write(&mData, sizeof mData);
    return point && value;
  }
  template <class TStream>
  bool ReadFrom(TStream& stream) {
    const bool point = mTuple.ReadFrom(stream);
    const bool value = stream.Read(&mData, sizeof mData);
    return point && value;
  }

  static uint32_t GetSize(const cRTreeHeader* header);

  int32_t mData = 0;  // the host's value; read and set directly by insertion and queries
};
