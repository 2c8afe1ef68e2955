// The R-tree's header: the generic header plus the space descriptor (owned) and the variant name.
// Its extension record is the space descriptor's record.
#pragma once

#include <cstdint>

#include "header/cTreeHeader.h"
#include "common/cSpaceDescriptor.h"

class cRTreeHeader : public cTreeHeader {
 public:
  // 0 "R-Tree", 1 "R+-Tree", 2 "R*-Tree"; other values count as 0.
  explicit cRTreeHeader(int32_t variant = 0);
  // Deep copy, space descriptor included.
  cRTreeHeader(const cRTreeHeader& other);
  ~cRTreeHeader() override;

  // Replaces any descriptor by one of `dimension` dimensions of `bitSize` bits each. The old one is released
  // only once the new one exists, so a failed allocation leaves the header as it was.
  cSpaceDescriptor* CreateSpaceDescriptor(uint32_t dimension, int32_t bitSize);
  cSpaceDescriptor* GetSpaceDescriptor() const { return mSpaceDescriptor; }

  // The descriptor record; reading creates an empty descriptor first when the header has none.
  bool WriteExtension(cStream* stream) override;
  bool ReadExtension(cStream* stream) override;

  // Adds the space lines and the closing line to the generic report; returns the closing line's length.
  int PrintInfo(uint32_t rows, uint32_t nodesPerRow) const override;

 private:
  void SetDefaults();

  cSpaceDescriptor* mSpaceDescriptor;  // owned; null until created, copied or read
  int32_t mVariant;                    // chooses the name only; not stored
};
