// Where a query walk hands the leaf item records it finds (point, then value), one at a time in the order
// found: the tree's result buffer, or a host's visitor behind the index API. A sink may decline more.
#pragma once

#include <cstdint>

class cRecordSink {
 public:
  // A sink that never declines says so, and the scans then ask nothing after each record.
  static constexpr bool TAKES_EVERY_RECORD = false;

  virtual ~cRecordSink() = default;
  // Takes one record, valid only during the call; false when the walk is to stop.
  virtual bool Add(const uint8_t* record) = 0;
};
