// How many points fall in each cell of a square grid over the picture, for the shading that lets dense
// clusters read as dense however many points there are: the picture's size depends on the grid, not on
// the points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class cDensityGrid {
 public:
  // `cells` cells on each side.
  explicit cDensityGrid(uint32_t cells) : mCells(cells), mCounts(static_cast<size_t>(cells) * cells, 0) {}

  // A point at (x, y), fractions of the picture from 0 to 1 (y grows upwards); outside ones are clamped.
  void Add(double x, double y);

  uint32_t GetCells() const { return mCells; }
  // Points in cell (column, row); row 0 is the bottom one.
  uint64_t GetCount(uint32_t column, uint32_t row) const { return mCounts[static_cast<size_t>(row) * mCells + column]; }
  // The count from which cells take the darkest shade: that of the densest cell but a few, so that a
  // handful of cells of repeated points do not pale every cluster beside them.
  uint64_t GetSaturation() const;
  // The cell's shade from 0 (no point) to `shades`, in proportion to its count up to the saturation; a
  // cell with any point takes shade 1 at least.
  uint32_t ShadeOf(uint32_t column, uint32_t row, uint32_t shades) const;
  // About the count a cell of `shade` holds, for the legend.
  uint64_t TypicalCountOf(uint32_t shade, uint32_t shades) const;

 private:
  uint32_t Cell(double fraction) const;

  uint32_t mCells;
  std::vector<uint64_t> mCounts;   // row after row, from the bottom
  mutable uint64_t mSaturation = 0;  // 0: not worked out since the last Add
};
