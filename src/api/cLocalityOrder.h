// The order a batch runs its queries in: along a Hilbert curve through the centres of its boxes (a point is
// a box of one point), so that each query finds in the node cache, and in the processor's caches, most of
// what the query before it read. A batch in the caller's order jumps across the space from query to query
// and reads again from the file every node that did not stay in the cache since. The curve visits every
// cell next to the one before, which a Morton order does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/cTuple.h"

class cLocalityOrder {
 public:
  // For queries in a space of `dimension` dimensions.
  explicit cLocalityOrder(uint32_t dimension);

  // Adds the next query, the box from `low` to `high`, every coordinate of `low` at most `high`'s.
  void Add(const cTuple& low, const cTuple& high);
  // The queries added, along the curve: element i is the query that runs i-th. Queries of one centre keep
  // the order they were added in. A single query needs no order: a batch of one adds none.
  std::vector<size_t> Take();

  // The Hilbert index of a point given as `count` coordinates of `bits` bits each (count × bits at most
  // 64); `coordinates` is spent.
  static uint64_t HilbertIndex(uint64_t* coordinates, uint32_t count, uint32_t bits);
  // The `bits` highest bits of a coordinate, scaled to its own width (a narrower one is shifted up).
  static uint64_t TopBits(const cBitString& coordinate, uint32_t bits);

 private:
  uint32_t mCurveDimension;  // coordinates the curve runs through: the first 64 at most
  uint32_t mBits;            // bits of each of them in a key
  std::vector<uint64_t> mCentre;
  std::vector<std::pair<uint64_t, size_t>> mKeys;  // per query: its key, its number
};
