// Stateless routines over axis-parallel boxes given by a low and a high corner (inclusive bounds).
// Volumes are normalised: products over the dimensions of (extent + 1) / (2^b - 1), taken from the lowest
// coordinate word. A box with a reversed corner in a visited dimension ends the process; callers that take
// boxes from outside check them first.
#pragma once

#include "common/cAssert.h"
#include "common/cFatal.h"
#include "common/cTuple.h"

class cHyperRectangle {
 public:
  // Inline: the subtree choice tests every candidate against every sibling with it.
  static bool IsIntersected(const cTuple& ql1, const cTuple& qh1, const cTuple& ql2, const cTuple& qh2) {
    const cBoxes boxes(ql1, qh1, ql2, qh2);
    for (uint32_t i = 0; i < boxes.mDimension; i++) {
      const cBounds b(boxes, i);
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
  // The coordinates of the four corners of two boxes, all of the first corner's dimension.
  struct cBoxes {
    cBoxes(const cTuple& ql1, const cTuple& qh1, const cTuple& ql2, const cTuple& qh2)
        : mDimension(ql1.GetDimension()),
          mLow1(ql1.GetCoordinates()),
          mHigh1(qh1.GetCoordinates()),
          mLow2(ql2.GetCoordinates()),
          mHigh2(qh2.GetCoordinates()) {
      KELVARA_ASSERT(qh1.GetDimension() == mDimension && ql2.GetDimension() == mDimension &&
                         qh2.GetDimension() == mDimension,
                     "every corner has the dimension of ql1", "common/cHyperRectangle");
    }

    uint32_t mDimension;
    const cBitString* mLow1;
    const cBitString* mHigh1;
    const cBitString* mLow2;
    const cBitString* mHigh2;
  };

  // The four bounds of two boxes in one dimension; a reversed box ends the process.
  struct cBounds {
    cBounds(const cBoxes& boxes, uint32_t order)
        : low1(boxes.mLow1[order]), high1(boxes.mHigh1[order]), low2(boxes.mLow2[order]), high2(boxes.mHigh2[order]) {
      if (low1 > high1) Fatal("Critical Error: cHyperRectangle::IsIntersected(): ql1 > qh1!", 1);
      if (low2 > high2) Fatal("Critical Error: cHyperRectangle::IsIntersected(): ql2 > qh2!", 1);
    }

    const cBitString& low1;
    const cBitString& high1;
    const cBitString& low2;
    const cBitString& high2;
  };
};
