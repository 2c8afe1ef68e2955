// The order a batch runs its queries in: a Hilbert curve, which steps from every cell to a neighbour, and
// a permutation of the queries whatever their boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "ValueSupport.h"
#include "api/cLocalityOrder.h"

namespace {

struct TopBitsCase {
  uint32_t width;
  std::vector<uint32_t> words;  // the coordinate, least significant word first
  uint32_t bits;
  uint64_t top;
};
const TopBitsCase kTopBitsCases[] = {
    {1, {1}, 16, 0x8000},                                    // narrower than the key: shifted up
    {12, {0xABC}, 4, 0xA},
    {32, {0xFFFF0001}, 16, 0xFFFF},
    {33, {0x00000001, 0x1}, 2, 0x2},                         // the top word holds one bit
    {64, {0x89ABCDEF, 0x01234567}, 64, 0x0123456789ABCDEFull},
    {100, {0, 0, 0x40000000, 0xF}, 8, 0xF4},                 // the two highest words of a wide coordinate
};

TEST(LocalityOrder, TopBitsAreTheCoordinatesHighestScaledToItsWidth) {
  for (const TopBitsCase& c : kTopBitsCases) {
    cBitString coordinate(c.width);
    for (uint32_t w = 0; w < c.words.size(); w++) coordinate.SetWord(w, c.words[w]);
    EXPECT_EQ(cLocalityOrder::TopBits(coordinate, c.bits), c.top) << c.width << " bits";
  }
}

// Every cell of a grid of `side` cells a side in `dimension` dimensions (a power of two), along the curve:
// each next to the one before.
void ExpectNeighboursAlongTheCurve(uint32_t dimension, uint32_t side) {
  uint32_t bits = 0;
  while ((1u << bits) < side) bits++;
  size_t cells = 1;
  for (uint32_t d = 0; d < dimension; d++) cells *= side;
  std::vector<std::vector<uint64_t>> visited;
  for (size_t cell = 0; cell < cells; cell++) {
    std::vector<uint64_t> at;
    for (size_t rest = cell, d = 0; d < dimension; d++, rest /= side) at.push_back(rest % side);
    std::vector<uint64_t> spent = at;
    visited.push_back(at);
    visited.back().push_back(cLocalityOrder::HilbertIndex(spent.data(), dimension, bits));
  }
  std::sort(visited.begin(), visited.end(), [&](const auto& a, const auto& b) { return a.back() < b.back(); });
  for (size_t i = 0; i < cells; i++) {
    ASSERT_EQ(visited[i].back(), i) << dimension << "-D: the indexes are 0 to " << cells - 1;
    if (i == 0) continue;
    uint64_t steps = 0;
    for (uint32_t d = 0; d < dimension; d++) {
      steps += visited[i][d] > visited[i - 1][d] ? visited[i][d] - visited[i - 1][d] : visited[i - 1][d] - visited[i][d];
    }
    ASSERT_EQ(steps, 1u) << dimension << "-D: index " << i << " is no neighbour of the one before";
  }
}

TEST(LocalityOrder, TheCurveStepsFromEveryCellToANeighbour) {
  ExpectNeighboursAlongTheCurve(1, 16);
  ExpectNeighboursAlongTheCurve(2, 16);
  ExpectNeighboursAlongTheCurve(3, 8);
  ExpectNeighboursAlongTheCurve(5, 4);
}

TEST(LocalityOrder, BoxesOfAGridRunCellByNeighbouringCell) {
  // Boxes of one cell each of an 8 x 8 grid over a space of 20-bit coordinates, shuffled.
  const cSpaceDescriptor space = MakeSpace({20, 20});
  std::vector<uint32_t> cells(64);
  std::iota(cells.begin(), cells.end(), 0);
  std::shuffle(cells.begin(), cells.end(), std::mt19937(5));
  cLocalityOrder order(2);
  for (uint32_t cell : cells) {
    const uint32_t x = (cell % 8) << 17, y = (cell / 8) << 17;
    order.Add(Point(space, {x, y}), Point(space, {x + (1u << 17) - 1, y + (1u << 17) - 1}));
  }
  const std::vector<size_t> along = order.Take();
  ASSERT_EQ(along.size(), cells.size());
  std::vector<size_t> sorted = along;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); i++) ASSERT_EQ(sorted[i], i) << "a permutation of the queries";
  for (size_t i = 1; i < along.size(); i++) {
    const uint32_t from = cells[along[i - 1]], to = cells[along[i]];
    const int dx = static_cast<int>(to % 8) - static_cast<int>(from % 8);
    const int dy = static_cast<int>(to / 8) - static_cast<int>(from / 8);
    EXPECT_EQ(std::abs(dx) + std::abs(dy), 1) << "step " << i;
  }
}

TEST(LocalityOrder, QueriesOfOneCentreKeepTheirOrderInAnySpace) {
  // One dimension, and more dimensions than a key has bits, both with a one-bit coordinate.
  for (uint32_t dimension : {1u, 70u}) {
    cSpaceDescriptor space(dimension, 1, 0);
    cTuple zero(&space);
    cLocalityOrder order(dimension);
    for (int i = 0; i < 5; i++) order.Add(zero, zero);
    EXPECT_EQ(order.Take(), (std::vector<size_t>{0, 1, 2, 3, 4})) << dimension << " dimensions";
  }
}

}  // namespace
