// How a bulk build packs and how much memory its sort may take.
#pragma once

#include <cstdint>

struct cBulkOptions {
  static constexpr uint64_t DEFAULT_MEMORY_BUDGET = 512ull << 20;
  static constexpr uint64_t MIN_MEMORY_BUDGET = 1ull << 20;  // smaller budgets are raised to this

  // Share of each node's capacity that the build fills, in (0, 1]; every node takes at least one item
  // (inner nodes two), so a low fill still makes progress.
  double mFill = 1.0;
  // Bytes the sort holds in memory; beyond them sorted runs spill to temporary files beside the target.
  // The node writes and the inner levels take a little more.
  uint64_t mMemoryBudget = DEFAULT_MEMORY_BUDGET;
};
