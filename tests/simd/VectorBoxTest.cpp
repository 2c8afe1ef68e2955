#include "simd/cNarrowBox.h"
#include "simd/cPlaneBox.h"

#if defined(KELVARA_PLANE_BOX) && defined(KELVARA_NARROW_BOX)

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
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

// Boxes and points of three or four coordinates drawn from the edge words of the coordinates' width (and box
// corners beyond it), in tuple records as the nodes hold them, against plain unsigned comparisons.
template <uint32_t DIM, uint32_t LENGTH, bool SHUFFLE>
void CheckNarrowBox() {
  const uint32_t top = LENGTH == 4 ? 0xFFFFFFFFu : (1u << (8 * LENGTH)) - 1;
  const uint32_t edges[] = {0u, 1u, top / 2, top / 2 + 1, top - 1, top};
  // A box's corners may also lie beyond the coordinates' width, where no record reaches.
  const uint32_t beyond[] = {top + 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
  std::mt19937 random(DIM * 10 + LENGTH);
  auto edge = [&] { return edges[random() % 6]; };
  auto bound = [&] { return LENGTH < 4 && random() % 4 == 0 ? beyond[random() % 4] : edge(); };
  for (uint32_t trial = 0; trial < 20000; trial++) {
    uint32_t low[4] = {}, high[4] = {}, point[4] = {}, entryLow[4] = {}, entryHigh[4] = {};
    bool holds = true, meets = true;
    for (uint32_t d = 0; d < DIM; d++) {
      low[d] = bound();
      high[d] = bound();
      if (low[d] > high[d]) std::swap(low[d], high[d]);
      point[d] = edge();
      entryLow[d] = edge();
      entryHigh[d] = edge();
      holds = holds && low[d] <= point[d] && point[d] <= high[d];
      meets = meets && entryLow[d] <= high[d] && entryHigh[d] >= low[d];
    }
    // Tuple records back to back, then bytes a record's slack may hold.
    uint8_t records[3 * 4 * DIM + 16];
    std::memset(records, 0xA5, sizeof records);
    const uint32_t* tuples[] = {point, entryLow, entryHigh};
    for (uint32_t t = 0; t < 3; t++) {
      for (uint32_t d = 0; d < DIM; d++) std::memcpy(records + (t * DIM + d) * LENGTH, &tuples[t][d], LENGTH);
    }
    const cNarrowBox<DIM, LENGTH, SHUFFLE> box(low, high);
    ASSERT_EQ(box.Holds(records), holds) << DIM << " x " << LENGTH << (SHUFFLE ? " shuffled" : "") << ", trial " << trial;
    ASSERT_EQ(box.Meets(records + DIM * LENGTH, records + 2 * DIM * LENGTH), meets)
        << DIM << " x " << LENGTH << (SHUFFLE ? " shuffled" : "") << ", trial " << trial;
  }
}

template <bool SHUFFLE>
void CheckNarrowBoxes() {
  CheckNarrowBox<3, 1, SHUFFLE>();
  CheckNarrowBox<3, 2, SHUFFLE>();
  CheckNarrowBox<3, 3, SHUFFLE>();
  CheckNarrowBox<3, 4, SHUFFLE>();
  CheckNarrowBox<4, 1, SHUFFLE>();
  CheckNarrowBox<4, 2, SHUFFLE>();
  CheckNarrowBox<4, 3, SHUFFLE>();
  CheckNarrowBox<4, 4, SHUFFLE>();
}

TEST(NarrowBox, AgreesWithUnsignedComparisonsAtTheEdgesOfTheWidths) { CheckNarrowBoxes<false>(); }

#if defined(KELVARA_SHUFFLE_BOX)
TEST(NarrowBox, ShuffledAgreesWithUnsignedComparisonsAtTheEdgesOfTheWidths) {
  if (!HasShuffle()) GTEST_SKIP() << "the processor has no SSSE3";
  CheckNarrowBoxes<true>();
}
#endif

}  // namespace

#endif
