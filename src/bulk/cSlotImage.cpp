#include "bulk/cSlotImage.h"

#include <cstring>

#include "node/cObjTreeNode.h"

namespace {
const uint32_t NO_LINK = 0xFFFFFFFFu;  // what a new leaf carries in its extra link
}  // namespace

cSlotImage::cSlotImage(const cRTreeHeader& header, const cRecordLayout& layout)
    : mHeader(header), mLayout(layout), mSlot(header.mNodeSize, 0) {}

uint8_t* cSlotImage::PutWords(uint8_t* at, uint32_t count, uint32_t word) const {
  for (uint32_t i = 0; i < count; i++, at += sizeof word) std::memcpy(at, &word, sizeof word);
  return at;
}

// Each image zeroes only the bytes behind what it writes: the extra items and the padding.
const uint8_t* cSlotImage::Leaf(const uint8_t* records, uint32_t count) {
  uint8_t* at = mSlot.data();
  const uint32_t first = count | LEAF_FLAG;
  std::memcpy(at, &first, sizeof first);
  at += sizeof first;
  const size_t bytes = static_cast<size_t>(count) * mLayout.GetLeafItemSize();
  if (bytes != 0) std::memcpy(at, records, bytes);
  at += bytes;
  at = PutWords(at, mHeader.GetLinkCount(true, count), NO_LINK);
  std::memset(at, 0, mSlot.size() - (at - mSlot.data()));
  at += static_cast<size_t>(mHeader.mLeafExtraItemCount) * mLayout.GetLeafItemSize();
  PutWords(at, mHeader.mLeafExtraLinkCount, NO_LINK);
  return mSlot.data();
}

const uint8_t* cSlotImage::Inner(const uint8_t* boxes, const uint32_t* links, uint32_t count) {
  uint8_t* at = mSlot.data();
  std::memcpy(at, &count, sizeof count);
  at += sizeof count;
  const size_t bytes = static_cast<size_t>(count) * mLayout.GetInnerItemSize();
  if (bytes != 0) std::memcpy(at, boxes, bytes);
  at += bytes;
  if (count != 0) std::memcpy(at, links, count * sizeof(uint32_t));
  at += count * sizeof(uint32_t);
  // Links of the fanout surplus beyond the items are zero, as are the extra items and links.
  std::memset(at, 0, mSlot.size() - (at - mSlot.data()));
  return mSlot.data();
}
