// The R-tree's header: the generic header plus the space descriptor (owned) and the variant name.
// Its extension record is the space descriptor's record.
#pragma once

#include <cstdint>

#include "cTreeHeader.h"
#include "common/cSpaceDescriptor.h"

class cRTreeHeader : public cTreeHeader {
 public:
  // 0 "R-Tree", 1 "R+-Tree", 2 "R*-Tree"; other values count as 0.
  explicit cRTreeHeader(int32_t variant = 0);
  // Deep copy; the other header must have a space descriptor.
  cRTreeHeader(const cRTreeHeader& other);
  ~cRTreeHeader() override;

  // Replaces any descriptor by one of `dimension` dimensions of `bitSize` bits each.
  cSpaceDescriptor* CreateSpaceDescriptor(uint32_t dimension, int32_t bitSize);
  cSpaceDescriptor* GetSpaceDescriptor() const { return mSpaceDescriptor; }

  bool WriteExtension(cStream* stream) override;
  bool ReadExtension(cStream* stream) override;

 private:
  void SetDefaults();

  cSpaceDescriptor* mSpaceDescriptor;
  int32_t mVariant;
};
