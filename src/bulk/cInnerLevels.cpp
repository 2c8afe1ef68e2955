/*
 * Gathers inner-node entries level by level, an entry's box and child sharing one position in two
 * arrays. Closing a node records how many entries its level has by then and returns the node's
 * ordinal within that level, not a file slot.
 */
#include "bulk/cInnerLevels.h"

// One element more than the height, so that levels 0 to `height` index directly.
cInnerLevels::cInnerLevels(const cTupleBox& boxes, uint32_t height)
    : mBoxes(boxes), mLevels(height + 1), mOpenStart(height + 1, 0) {}

void cInnerLevels::AddEntry(uint32_t level, const uint8_t* box, uint32_t child) {
  cLevel& nodes = mLevels[level];
  nodes.mBoxes.insert(nodes.mBoxes.end(), box, box + mBoxes.GetBoxSize());
  nodes.mChildren.push_back(child);
}

uint32_t cInnerLevels::CloseNode(uint32_t level, uint8_t* box) {
  cLevel& nodes = mLevels[level];
  const uint32_t start = mOpenStart[level];
  const uint32_t end = static_cast<uint32_t>(nodes.mChildren.size());
  mBoxes.OfBoxes(box, nodes.mBoxes.data() + static_cast<size_t>(start) * mBoxes.GetBoxSize(), end - start);
  nodes.mNodeEnds.push_back(end);
  return static_cast<uint32_t>(nodes.mNodeEnds.size() - 1);
}

// Counts closed nodes only, whereas GetEntryCount includes entries not yet closed into one.
uint32_t cInnerLevels::GetNodeCount() const {
  uint32_t count = 0;
  for (const cLevel& nodes : mLevels) count += static_cast<uint32_t>(nodes.mNodeEnds.size());
  return count;
}

uint64_t cInnerLevels::GetEntryCount() const {
  uint64_t count = 0;
  for (const cLevel& nodes : mLevels) count += nodes.mChildren.size();
  return count;
}
