/*
 * Counts points per cell and turns the counts into shades relative to a saturation count. Add
 * clears the cached saturation, and GetSaturation works it out again when ShadeOf or
 * TypicalCountOf next needs it.
 */
#include "cDensityGrid.h"

#include <algorithm>
#include <cmath>

namespace {

const double SATURATED_SHARE = 0.01;  // of the cells holding points: those that take the darkest shade

}  // namespace

uint32_t cDensityGrid::Cell(double fraction) const {
  const double scaled = std::floor(std::clamp(fraction, 0.0, 1.0) * mCells);
  // A fraction of 1 scales to mCells, one past the last cell, and is pulled back.
  return std::min(static_cast<uint32_t>(scaled), mCells - 1);
}

void cDensityGrid::Add(double x, double y) {
  mCounts[static_cast<size_t>(Cell(y)) * mCells + Cell(x)]++;
  mSaturation = 0;
}

uint64_t cDensityGrid::GetSaturation() const {
  if (mSaturation != 0) return mSaturation;
  std::vector<uint64_t> filled;
  for (uint64_t count : mCounts) {
    if (count != 0) filled.push_back(count);
  }
  if (filled.empty()) return 0;
  // With 200 filled cells the rank is floor(199 * 0.99) = 197, so two cells rank above it.
  const size_t rank = static_cast<size_t>(std::floor((filled.size() - 1) * (1 - SATURATED_SHARE)));
  std::nth_element(filled.begin(), filled.begin() + rank, filled.end());
  mSaturation = filled[rank];
  return mSaturation;
}

uint32_t cDensityGrid::ShadeOf(uint32_t column, uint32_t row, uint32_t shades) const {
  const uint64_t count = GetCount(column, row);
  if (count == 0) return 0;
  const uint64_t saturation = GetSaturation();
  if (count >= saturation) return shades;
  const double share = static_cast<double>(count) / static_cast<double>(saturation);
  // With a saturation of 100 and 5 shades, 21 points give ceil(1.05) = 2.
  return std::clamp<uint32_t>(static_cast<uint32_t>(std::ceil(share * shades)), 1, shades);
}

uint64_t cDensityGrid::TypicalCountOf(uint32_t shade, uint32_t shades) const {
  const uint64_t saturation = GetSaturation();
  if (shade >= shades || saturation <= 1) return saturation;
  // Shade 2 of 5 at a saturation of 100 gives 40, the top of that shade's counts.
  return std::max<uint64_t>(1, saturation * shade / shades);
}
