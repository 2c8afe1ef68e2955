// Stateless routines over axis-parallel boxes given by a low and a high corner (inclusive bounds).
// Volumes are normalised: products over the dimensions of (extent + 1) / (2^b - 1), taken from the lowest
// coordinate word. A box with a reversed corner in a visited dimension ends the process; callers that take
// boxes from outside check them first.
#pragma once

#include "common/cFatal.h"
#include "common/cTuple.h"

class cHyperRectangle {
 public:
  // Inline: the subtree choice tests every candidate against every sibling with it.
  static bool IsIntersected(const cTuple& ql1, const cTuple& qh1, const cTuple& ql2, const cTuple& qh2) {
    const uint32_t dimension = ql1.GetSpaceDescriptor()->GetDimension();
    for (uint32_t i = 0; i < dimension; i++) {
      const cBounds b(ql1, qh1, ql2, qh2, i);
      if (b.low2 > b.high1 || b.high2 < b.low1) return false;
    }
    return true;
  }
  // Box 2 lies inside box 1.
  static bool IsContained(const cTuple& ql1, const cTuple& qh1, const cTuple& ql2, const cTuple& qh2);
  static double IntersectionVolume(const cTuple& ql1, const cTuple& qh1, const cTuple& ql2, const cTuple& qh2);
  static double Volume(const cTuple& ql, const cTuple& qh);
  // No dimension has its low corner above its high corner.
  static bool IsOrdered(const cTuple& ql, const cTuple& qh);

 private:
  // The four bounds of two boxes in one dimension, each fetched once; a reversed box ends the process.
  struct cBounds {
    cBounds(const cTuple& ql1, const cTuple& qh1, const cTuple& ql2, const cTuple& qh2, uint32_t order)
        : low1(ql1.GetValue(order)), high1(qh1.GetValue(order)), low2(ql2.GetValue(order)), high2(qh2.GetValue(order)) {
      if (low1 > high1) Fatal("Critical Error: cHyperRectangle::IsIntersected(): ql1 > qh1!", 1);
      if (low2 > high2) Fatal("Critical Error: cHyperRectangle::IsIntersected(): ql2 > qh2!", 1);
    }

    const cBitString& low1;
    const cBitString& high1;
    const cBitString& low2;
    const cBitString& high2;
  };
};
