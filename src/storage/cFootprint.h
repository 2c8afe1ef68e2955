// Estimated heap bytes of the objects a tree sizes for its header, so that a header that would need more
// memory than the library allows is refused before anything is built. Products saturate at UINT64_MAX.
#pragma once

#include <cstdint>

#include "header/cRTreeHeader.h"

class cFootprint {
 public:
  // One allocation of `count` elements of `size` bytes, as the growable array makes it; none while the
  // elements fit the array's `inlineCount` elements of inline room.
  static uint64_t Array(uint64_t count, uint64_t size, uint64_t inlineCount = 0);
  // The coordinates of one tuple of the header's space.
  static uint64_t TupleHeap(const cRTreeHeader& header);
  static uint64_t InnerItem(const cRTreeHeader& header);
  static uint64_t LeafItem(const cRTreeHeader& header);
  // A node object sized with Init(header, isLeaf).
  static uint64_t Node(const cRTreeHeader& header, bool isLeaf);
  static uint64_t Product(uint64_t a, uint64_t b);
  static uint64_t Sum(uint64_t a, uint64_t b);
};
