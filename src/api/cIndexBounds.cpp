// cIndex::Bounds: the box of every point, from the root's entries, run as a query is.
#include <algorithm>
#include <vector>

#include "api/cIndex.h"

cStatus cIndex::Bounds(uint8_t* low, uint8_t* high, bool& empty) {
  empty = true;
  return Shared("bounds", [&](cRTree& tree) {
    const uint32_t bytes = mCodec.GetPointBytes();
    std::vector<uint8_t> box(2 * bytes);
    std::string damage;
    if (!tree.GetBounds(box.data(), empty, damage)) return FileFailure("bounds", damage);
    if (!empty) {
      std::copy(box.begin(), box.begin() + bytes, low);
      std::copy(box.begin() + bytes, box.end(), high);
    }
    return cStatus();
  });
}
