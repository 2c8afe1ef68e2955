// Where an index query hands its results: a record sink told when each box of a batch begins.
#pragma once

#include <cstddef>

#include "record/cRecordSink.h"

class cBoxSink : public cRecordSink {
 public:
  // Box `box` of the batch begins; its records follow.
  virtual void BeginBox(size_t box) = 0;
};
