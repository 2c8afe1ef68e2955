// The R-tree's value pool; group 1 buffer 0 holds the insertion's stack of chosen positions.
#pragma once

#include "storage/cPool.h"

class cRTreePool : public cPool {
 public:
  bool Init(const cRTreeHeader* header) override;
};
