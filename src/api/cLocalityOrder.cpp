#include "api/cLocalityOrder.h"

#include <algorithm>

namespace {

// Bits of a coordinate in a key at most: 2^16 cells a side already part far more queries than a tree has
// nodes, and each bit costs the transform a round.
const uint32_t MOST_BITS = 16;

}  // namespace

cLocalityOrder::cLocalityOrder(uint32_t dimension)
    : mCurveDimension(std::max(1u, std::min(dimension, 64u))), mBits(std::min(MOST_BITS, 64 / mCurveDimension)),
      mCentre(mCurveDimension) {}

void cLocalityOrder::Add(const cTuple& low, const cTuple& high) {
  for (uint32_t d = 0; d < mCurveDimension; d++) {
    const uint64_t from = TopBits(low.GetValue(d), mBits);
    const uint64_t to = TopBits(high.GetValue(d), mBits);
    mCentre[d] = (from >> 1) + (to >> 1) + (from & to & 1);  // without the sum's carry out of 64 bits
  }
  mKeys.emplace_back(HilbertIndex(mCentre.data(), mCurveDimension, mBits), mKeys.size());
}

std::vector<size_t> cLocalityOrder::Take() {
  std::sort(mKeys.begin(), mKeys.end());
  std::vector<size_t> order(mKeys.size());
  for (size_t i = 0; i < mKeys.size(); i++) order[i] = mKeys[i].second;
  mKeys.clear();
  return order;
}

uint64_t cLocalityOrder::TopBits(const cBitString& coordinate, uint32_t bits) {
  const uint32_t words = coordinate.GetWordCount();
  if (words == 0) return 0;
  uint64_t top = coordinate.GetWord(words - 1);
  uint32_t width = coordinate.GetBitLength() - 32 * (words - 1);  // of `top`
  if (words >= 2) {
    top = top << 32 | coordinate.GetWord(words - 2);
    width += 32;
  }
  return width >= bits ? top >> (width - bits) : top << (bits - width);
}

namespace {

// The plane's curve, a quadrant a level from the top: which of the four the point lies in gives two bits of
// the index, and the curve within it is the parent's turned (its axes swapped, or swapped and both
// mirrored). A dozen operations a level, where the general transform below takes several times more.
uint64_t PlaneIndex(uint64_t x, uint64_t y, uint32_t bits) {
  uint64_t index = 0;
  uint64_t swapped = 0, mirrored = 0;  // how the curve at this level is turned
  for (uint32_t b = bits; b-- > 0;) {
    const uint64_t bx = (x >> b) & 1, by = (y >> b) & 1;
    const uint64_t rx = ((bx & ~swapped) | (by & swapped)) ^ mirrored;
    const uint64_t ry = ((by & ~swapped) | (bx & swapped)) ^ mirrored;
    index = index << 2 | ((3 * rx) ^ ry);
    const uint64_t turns = ry ^ 1;  // the lower quadrants turn: swapped, and mirrored on the right
    swapped ^= turns;
    mirrored ^= turns & rx;
  }
  return index;
}

}  // namespace

// Skilling's transform ("Programming the Hilbert curve", 2004): the coordinates become the transposed
// index, whose bits read across the coordinates from the highest down are the index.
uint64_t cLocalityOrder::HilbertIndex(uint64_t* x, uint32_t count, uint32_t bits) {
  if (count == 2) return PlaneIndex(x[0], x[1], bits);
  // Without branches, which would guess wrong half the time: `set` is all ones where bit b of x[i] is set
  // (invert the low bits of x[0]), else zero (exchange them with x[i]'s).
  for (uint32_t b = bits - 1; b > 0; b--) {
    const uint64_t below = (uint64_t(1) << b) - 1;
    for (uint32_t i = 0; i < count; i++) {
      const uint64_t set = 0 - ((x[i] >> b) & 1);
      const uint64_t swapped = (x[0] ^ x[i]) & below & ~set;
      x[0] ^= (below & set) | swapped;
      x[i] ^= swapped;
    }
  }
  for (uint32_t i = 1; i < count; i++) x[i] ^= x[i - 1];
  uint64_t flip = 0;
  for (uint32_t b = bits - 1; b > 0; b--) flip ^= ((uint64_t(1) << b) - 1) & (0 - ((x[count - 1] >> b) & 1));
  uint64_t index = 0;
  for (uint32_t b = bits; b-- > 0;) {
    for (uint32_t i = 0; i < count; i++) index = index << 1 | (((x[i] ^ flip) >> b) & 1);
  }
  return index;
}
