// The companions of the inner nodes the subtree choice met last (cChoiceCompanion), a few of them in memory
// set aside when a tree's pool is sized, so that an insertion allocates nothing. A node gets one when a
// choice in it has to measure enlargements; the one used longest ago is built anew for another node.
#pragma once

#include <cstdint>
#include <memory>

#include "algorithm/cChoiceCompanion.h"
#include "common/cSpaceDescriptor.h"

class cChoiceCompanions {
 public:
  static const uint32_t COMPANION_COUNT = 16;
  // Nodes of fewer entries are cheaper to measure than to keep a companion of.
  static const uint32_t FEWEST_ENTRIES = 2 * cChoiceCompanion::RUN_LENGTH;

  // Room for companions of nodes of `space` with up to `capacity` entries, where every coordinate takes
  // one word of 1 to 32 bits; false, with none, for another space or when memory runs out.
  bool Init(const cSpaceDescriptor& space, uint32_t capacity);
  bool IsReady() const { return mWords != nullptr; }

  // The companion of node `index` made from its slot at `stamp`; null when none is.
  cChoiceCompanion* Find(int32_t index, uint64_t stamp);
  // A companion to build for node `index`: the one that stood for it before, else the one used longest ago.
  cChoiceCompanion& Take(int32_t index);

 private:
  std::unique_ptr<uint32_t[]> mWords;
  double mRange[cChoiceCompanion::MAX_DIMENSION] = {};  // the divisor of every coordinate's extent
  cChoiceCompanion mCompanions[COMPANION_COUNT];
  uint32_t mNextUse = 0;
};
