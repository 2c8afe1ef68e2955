#include "cPlaneBox.h"

#if defined(KELVARA_PLANE_BOX)

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Words where an unsigned order and a signed one part, and the ends of the range.
const uint32_t kEdges[] = {0u, 1u, 0x7FFFFFFEu, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu};

bool Inside(uint32_t low, uint32_t t, uint32_t high) { return low <= t && t <= high; }

// The vector tests agree with plain unsigned comparisons for every box whose corners are edge words.
TEST(PlaneBox, AgreesWithUnsignedComparisonsAtTheEdgesOfTheWords) {
  std::vector<uint32_t> points;  // every pair of edge words, as x and y
  for (uint32_t x : kEdges) {
    for (uint32_t y : kEdges) {
      points.push_back(x);
      points.push_back(y);
    }
  }
  for (uint32_t lx : kEdges) {
    for (uint32_t hx : kEdges) {
      if (lx > hx) continue;
      for (uint32_t ly : kEdges) {
        for (uint32_t hy : kEdges) {
          if (ly > hy) continue;
          const uint32_t low[] = {lx, ly}, high[] = {hx, hy};
          const cPlaneBox box(low, high);
          const size_t count = points.size() / 2;
          for (size_t first = 0; first + 4 <= count; first += 4) {
            uint8_t items[4 * 12];
            uint32_t expected = 0;
            for (uint32_t i = 0; i < 4; i++) {
              const uint32_t x = points[2 * (first + i)], y = points[2 * (first + i) + 1], value = 0x80000000u + i;
              std::memcpy(items + 12 * i, &x, 4);
              std::memcpy(items + 12 * i + 4, &y, 4);
              std::memcpy(items + 12 * i + 8, &value, 4);
              if (Inside(lx, x, hx) && Inside(ly, y, hy)) expected |= 1u << i;
            }
            ASSERT_EQ(box.HoldsFour(items), expected) << lx << ".." << hx << " x " << ly << ".." << hy << ", point " << first;
          }
          // Entries whose corners are edge words too.
          for (uint32_t elx : kEdges) {
            for (uint32_t ehx : kEdges) {
              if (elx > ehx) continue;
              const uint32_t ely = elx ^ 1u, ehy = ehx | 1u;  // still ordered
              const uint32_t entry[] = {elx, ely, ehx, ehy};
              uint8_t record[16];
              std::memcpy(record, entry, sizeof record);
              const bool meets = elx <= hx && ehx >= lx && ely <= hy && ehy >= ly;
              ASSERT_EQ(box.Meets(record), meets) << elx << ".." << ehx << " against " << lx << ".." << hx;
            }
          }
        }
      }
    }
  }
}

}  // namespace

#endif
