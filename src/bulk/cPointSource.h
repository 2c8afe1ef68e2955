// A sequence of point records (the tree's leaf item records) that a build takes front to back.
#pragma once

#include <cstdint>

#include "bulk/cBulkStatus.h"

class cPointSource {
 public:
  virtual ~cPointSource() = default;
  // The next record, valid until the next call; null on a failure, which `status` then holds.
  virtual const uint8_t* Next(cBulkStatus& status) = 0;
};
