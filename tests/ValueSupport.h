// Spaces and points of the value tests, built from lists.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "common/cSpaceDescriptor.h"
#include "common/cTuple.h"

// A space of one dimension per bit size.
inline cSpaceDescriptor MakeSpace(std::initializer_list<int32_t> bitSizes) {
  cSpaceDescriptor space(static_cast<uint32_t>(bitSizes.size()), 0, 0);
  uint32_t order = 0;
  for (int32_t bits : bitSizes) space.SetBitSize(order++, bits);
  return space;
}

// A point of `space` whose coordinates fit in one word each.
inline cTuple Point(const cSpaceDescriptor& space, std::initializer_list<uint32_t> values) {
  cTuple point(&space);
  uint32_t order = 0;
  for (uint32_t value : values) point.GetValue(order++).SetInt(value);
  return point;
}
