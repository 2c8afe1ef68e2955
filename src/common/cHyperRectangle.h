// Stateless routines over axis-parallel boxes given by a low and a high corner (inclusive bounds).
// Volumes are normalised: products over the dimensions of (extent + 1) / (2^b - 1), taken from the lowest
// coordinate word. A box with a reversed corner in a visited dimension ends the process; callers that take
// boxes from outside check them first.
#pragma once

#include "common/cTuple.h"

class cHyperRectangle {
 public:
  static bool IsIntersected(const cTuple& ql1, const cTuple& qh1, const cTuple& ql2, const cTuple& qh2);
  // Box 2 lies inside box 1.
  static bool IsContained(const cTuple& ql1, const cTuple& qh1, const cTuple& ql2, const cTuple& qh2);
  static double IntersectionVolume(const cTuple& ql1, const cTuple& qh1, const cTuple& ql2, const cTuple& qh2);
  static double Volume(const cTuple& ql, const cTuple& qh);
  // No dimension has its low corner above its high corner.
  static bool IsOrdered(const cTuple& ql, const cTuple& qh);
};
