// How a bulk build packs and how much memory its sort may take.
#pragma once

#include <cstdint>

struct cBulkOptions {
  static constexpr uint64_t DEFAULT_MEMORY_BUDGET = 512ull << 20;
  static constexpr uint64_t MIN_MEMORY_BUDGET = 1ull << 20;  // smaller budgets are raised to this

  // Share of each leaf's capacity that the build fills, in (0, 1]; every leaf takes at least one point.
  // Inner nodes take at most this share of their capacity too (at least two entries), and no more than
  // the tree's height needs: the fewest levels, their entries spread evenly over the nodes.
  double mFill = 1.0;
  // Bytes the sort holds in memory; beyond them sorted runs spill to temporary files beside the target.
  // The node writes and the inner levels take a little more.
  uint64_t mMemoryBudget = DEFAULT_MEMORY_BUDGET;
  // Threads the sorts run on (0: one per hardware thread; at most MAX_THREADS are taken). The file built
  // is the same whatever the number; the memory the sorts take is too.
  uint32_t mThreads = 0;
  static constexpr uint32_t MAX_THREADS = 256;
};
