// One drawn dimension of the tree picture: where a coordinate lies between the sides of the root's box (a
// fraction from 0 to 1), and the coordinate ticks along the axis. Coordinates come in the index API's
// byte form; widths of up to 64 bits take an integer fast path, wider ones the tool's wide numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cCoordinate.h"

class cPictureAxis {
 public:
  struct cTick {
    double mFraction;
    std::string mLabel;  // the coordinate there, in decimal (rounded when it is very large)
  };

  // A dimension not drawn (the second axis of a one-dimensional tree): everything lies in the middle.
  cPictureAxis() = default;
  // Dimension of `bits` bits whose coordinate starts `offset` bytes into a point; `low` and `high` are the
  // corners of the root's box.
  cPictureAxis(uint32_t bits, uint32_t offset, const uint8_t* low, const uint8_t* high);

  bool IsDrawn() const { return mBytes != 0; }
  // Where the coordinate of `point` (a whole point in the byte form) lies; 0.5 when the box is flat.
  double Fraction(const uint8_t* point) const;
  // Ticks at round coordinates inside the box, at most `wanted` of them; one in the middle when it is flat.
  std::vector<cTick> Ticks(uint32_t wanted) const;

 private:
  uint32_t mBytes = 0;  // of the coordinate; 0: not drawn
  uint32_t mOffset = 0;
  cCoordinate mLow, mExtent;  // the box's low side and its width
  uint64_t mNarrowLow = 0, mNarrowExtent = 0;  // the same for widths of up to 64 bits
};
