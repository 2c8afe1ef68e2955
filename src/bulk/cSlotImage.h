// The bytes of one node slot of a packed tree, composed straight from item records: the first word, the
// items, the links the node's kind carries, its extra items and extra links, then zeros to the slot's end.
#pragma once

#include <cstdint>
#include <vector>

#include "header/cRTreeHeader.h"
#include "record/cRecordLayout.h"

class cSlotImage {
 public:
  // `header` and `layout` describe the tree and outlive the image.
  cSlotImage(const cRTreeHeader& header, const cRecordLayout& layout);

  // A leaf of the `count` leaf item records at `records`.
  const uint8_t* Leaf(const uint8_t* records, uint32_t count);
  // An inner node of `count` boxes (low then high tuple record each) and their child links.
  const uint8_t* Inner(const uint8_t* boxes, const uint32_t* links, uint32_t count);

 private:
  // Writes the words at the cursor.
  uint8_t* PutWords(uint8_t* at, uint32_t count, uint32_t word) const;

  const cRTreeHeader& mHeader;
  const cRecordLayout& mLayout;
  std::vector<uint8_t> mSlot;  // the node size, and room for an overlong record to be caught
};
