// The inner nodes of a tree being packed, held in memory until every leaf is written (they are a small
// share of the nodes: one per inner fill of children). Nodes of one level are numbered in the order they
// were closed; their slots follow the leaves level by level, the root's last.
#pragma once

#include <cstdint>
#include <vector>

#include "bulk/cTupleBox.h"

class cInnerLevels {
 public:
  // Levels 1 (the leaves' parents) to `height` (the root's).
  cInnerLevels(const cTupleBox& boxes, uint32_t height);

  // The next node of `level` starts; its entries are those added until CloseNode.
  void OpenNode(uint32_t level) { mOpenStart[level] = static_cast<uint32_t>(mLevels[level].mChildren.size()); }
  // Adds the entry of box `box` leading to `child`: a leaf link, or a node number of the level below.
  void AddEntry(uint32_t level, const uint8_t* box, uint32_t child);
  // Closes the open node of `level`, which holds an entry; answers its number, and its box in `box`.
  uint32_t CloseNode(uint32_t level, uint8_t* box);

  uint32_t GetNodeCount() const;
  uint64_t GetEntryCount() const;
  // Every node's slot image in slot order, given the index of the first inner slot.
  template <class SlotWriter>
  bool WriteNodes(uint32_t firstIndex, SlotWriter write) const;

 private:
  struct cLevel {
    std::vector<uint8_t> mBoxes;      // the entries' boxes
    std::vector<uint32_t> mChildren;  // the entries' children
    std::vector<uint32_t> mNodeEnds;  // each closed node's end in the entries
  };

  const cTupleBox& mBoxes;
  std::vector<cLevel> mLevels;        // index 0 unused
  std::vector<uint32_t> mOpenStart;   // the open node's first entry, per level
};

template <class SlotWriter>
bool cInnerLevels::WriteNodes(uint32_t firstIndex, SlotWriter write) const {
  std::vector<uint32_t> links;
  uint32_t below = 0;  // index of the first node of the level below; leaves have their own links
  uint32_t base = firstIndex;
  for (size_t level = 1; level < mLevels.size(); level++) {
    const cLevel& nodes = mLevels[level];
    uint32_t start = 0;
    for (uint32_t end : nodes.mNodeEnds) {
      links.assign(nodes.mChildren.begin() + start, nodes.mChildren.begin() + end);
      if (level > 1) {
        for (uint32_t& link : links) link += below;
      }
      if (!write(nodes.mBoxes.data() + static_cast<size_t>(start) * mBoxes.GetBoxSize(), links.data(), end - start)) {
        return false;
      }
      start = end;
    }
    below = base;
    base += static_cast<uint32_t>(nodes.mNodeEnds.size());
  }
  return true;
}
