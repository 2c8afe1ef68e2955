#include "storage/cFootprint.h"

#include <limits>

#include "node/cRTreeItem.h"
#include "node/cRTreeLeafItem.h"
#include "node/cRTreeLeafNode.h"
#include "node/cRTreeNode.h"
#include "common/cBitString.h"

namespace {

const uint64_t ALLOCATION_OVERHEAD = 16;  // bookkeeping of the allocator per block
const uint64_t BITS_PER_WORD = 32;
const uint64_t INLINE_COORDINATES = 4;  // coordinates a tuple holds without a heap block
const uint64_t INLINE_WORDS = 2;        // words a number holds without a heap block
const uint64_t SATURATED = std::numeric_limits<uint64_t>::max();

// An item array of `count` items and the tuples of every item, `itemHeap` bytes each.
template <class TItem>
uint64_t ItemSlots(uint64_t count, uint64_t itemHeap) {
  return cFootprint::Sum(cFootprint::Array(count, sizeof(TItem)), cFootprint::Product(count, itemHeap));
}

template <class TNode, class TItem>
uint64_t NodeOf(const cRTreeHeader& header, uint64_t itemCapacity, uint64_t fanoutCapacity, uint64_t extraItems,
                uint64_t extraLinks, uint64_t itemHeap) {
  const uint64_t slots = itemCapacity + header.mOverflowItemCount;
  uint64_t bytes = sizeof(TNode);
  bytes = cFootprint::Sum(bytes, ItemSlots<TItem>(slots, itemHeap));
  // The item references and links, each twice: the second run of the sort; and the sort's keys.
  bytes = cFootprint::Sum(bytes, cFootprint::Product(2, cFootprint::Array(slots, sizeof(TItem*))));
  bytes = cFootprint::Sum(bytes, cFootprint::Array(slots, sizeof(uint64_t)));
  bytes = cFootprint::Sum(
      bytes, cFootprint::Product(2, cFootprint::Array(fanoutCapacity + header.mOverflowItemCount, sizeof(uint32_t))));
  bytes = cFootprint::Sum(bytes, ItemSlots<TItem>(extraItems, itemHeap));
  return cFootprint::Sum(bytes, cFootprint::Array(extraLinks, sizeof(uint32_t)));
}

}  // namespace

uint64_t cFootprint::Product(uint64_t a, uint64_t b) { return a != 0 && b > SATURATED / a ? SATURATED : a * b; }

uint64_t cFootprint::Sum(uint64_t a, uint64_t b) { return b > SATURATED - a ? SATURATED : a + b; }

uint64_t cFootprint::Array(uint64_t count, uint64_t size, uint64_t inlineCount) {
  if (count <= inlineCount) return 0;
  const uint64_t capacity = (count + 7) / 8 * 8;  // the growable array rounds up to a multiple of 8
  return Sum(Product(capacity, size), ALLOCATION_OVERHEAD);
}

uint64_t cFootprint::TupleHeap(const cRTreeHeader& header) {
  const cSpaceDescriptor* space = header.GetSpaceDescriptor();
  if (space == nullptr) return 0;
  uint64_t bytes = Array(space->GetDimension(), sizeof(cBitString), INLINE_COORDINATES);
  for (uint32_t i = 0; i < space->GetDimension(); i++) {
    const uint64_t bits = static_cast<uint32_t>(space->GetBitSize(i));
    const uint64_t words = (bits + BITS_PER_WORD - 1) / BITS_PER_WORD;
    // A wide number's block holds exactly its words.
    if (words > INLINE_WORDS) bytes = Sum(bytes, Sum(Product(words, sizeof(uint32_t)), ALLOCATION_OVERHEAD));
  }
  return bytes;
}

uint64_t cFootprint::InnerItem(const cRTreeHeader& header) {
  return Sum(sizeof(cRTreeItem), Product(2, TupleHeap(header)));
}

uint64_t cFootprint::LeafItem(const cRTreeHeader& header) { return Sum(sizeof(cRTreeLeafItem), TupleHeap(header)); }

uint64_t cFootprint::Node(const cRTreeHeader& header, bool isLeaf) {
  if (isLeaf) {
    return NodeOf<cRTreeLeafNode, cRTreeLeafItem>(header, header.mLeafItemCapacity, header.mLeafFanoutCapacity,
                                                  header.mLeafExtraItemCount, header.mLeafExtraLinkCount,
                                                  TupleHeap(header));
  }
  return NodeOf<cRTreeNode<cRTreeItem>, cRTreeItem>(header, header.mInnerItemCapacity, header.mInnerFanoutCapacity,
                                                    header.mInnerExtraItemCount, header.mInnerExtraLinkCount,
                                                    Product(2, TupleHeap(header)));
}
