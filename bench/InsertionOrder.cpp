#include "InsertionOrder.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr uint32_t kCellBits = 10;  // a clustered order's grid has about 2^10 cells

// Distance along the Hilbert curve through the 2^bits x 2^bits grid.
uint64_t HilbertKey(uint64_t x, uint64_t y, uint32_t bits) {
  const uint64_t top = (uint64_t(1) << bits) - 1;
  uint64_t key = 0;
  for (uint64_t s = uint64_t(1) << (bits - 1); s > 0; s >>= 1) {
    const uint64_t rx = (x & s) != 0, ry = (y & s) != 0;
    key += s * s * ((3 * rx) ^ ry);
    if (ry == 0) {
      if (rx == 1) {
        x = top - x;
        y = top - y;
      }
      std::swap(x, y);
    }
  }
  return key;
}

// Whether a comes before b in Morton order (bits interleaved from the top, coordinate 0 first at each
// level): the coordinate whose difference has the highest bit decides.
bool MortonBefore(const uint64_t* a, const uint64_t* b, uint32_t dimension) {
  uint32_t deciding = 0;
  uint64_t highest = 0;
  for (uint32_t d = 0; d < dimension; d++) {
    const uint64_t difference = a[d] ^ b[d];
    if (highest < difference && highest < (highest ^ difference)) {
      deciding = d;
      highest = difference;
    }
  }
  return a[deciding] < b[deciding];
}

// SplitMix64's finaliser: spreads cell numbers into a fixed pseudo-random order of the cells.
uint64_t Mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The points grouped by the cells of a grid of about 2^kCellBits cells (the top bits of every coordinate),
// the cells in a fixed shuffled order.
uint64_t ShuffledCell(const Workload& w, const uint64_t* point) {
  const uint32_t bits = std::max<uint32_t>(1, kCellBits / w.Dimension());
  uint64_t cell = 0;
  for (uint32_t d = 0; d < w.Dimension(); d++) {
    const uint32_t width = w.bitSizes[d];
    cell = (cell << bits) | (point[d] >> (width > bits ? width - bits : 0));
  }
  return Mix(cell);
}

// Keys computed once per point, then a stable sort of the point numbers by them.
template <class Key>
std::vector<uint64_t> SortedByKey(const Workload& w, Key key) {
  std::vector<uint64_t> keys(w.pointCount);
  for (uint64_t i = 0; i < w.pointCount; i++) keys[i] = key(w.Point(i));
  std::vector<uint64_t> order(w.pointCount);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) { return keys[a] < keys[b]; });
  return order;
}

}  // namespace

const std::vector<std::string>& InsertionOrderNames() {
  static const std::vector<std::string> names = {"random", "sorted", "reverse", "hilbert", "morton", "clustered"};
  return names;
}

bool ApplyInsertionOrder(const std::string& name, Workload& w, std::string& error) {
  const uint32_t dimension = w.Dimension();
  std::vector<uint64_t> order;
  if (name == "random") return true;
  if (name == "sorted") {
    order = SortedByKey(w, [](const uint64_t* p) { return p[0]; });
  } else if (name == "reverse") {
    order = SortedByKey(w, [](const uint64_t* p) { return ~p[0]; });
  } else if (name == "hilbert") {
    if (dimension != 2 || w.WidestBitSize() > 32) {
      error = "hilbert order takes 2-D points of at most 32 bits";
      return false;
    }
    const uint32_t bits = w.WidestBitSize();
    order = SortedByKey(w, [bits](const uint64_t* p) { return HilbertKey(p[0], p[1], bits); });
  } else if (name == "morton") {
    order.resize(w.pointCount);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint64_t a, uint64_t b) { return MortonBefore(w.Point(a), w.Point(b), dimension); });
  } else if (name == "clustered") {
    order = SortedByKey(w, [&w](const uint64_t* p) { return ShuffledCell(w, p); });
  } else {
    error = "unknown insertion order '" + name + "'";
    return false;
  }
  std::vector<uint64_t> coordinates;
  coordinates.reserve(w.coordinates.size());
  for (uint64_t i : order) coordinates.insert(coordinates.end(), w.Point(i), w.Point(i) + dimension);
  w.coordinates.swap(coordinates);
  return true;
}
