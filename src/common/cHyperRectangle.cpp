/*
 * Tests and measures boxes one dimension at a time. The two-box routines gather the corner arrays
 * in one cBoxes and build a cBounds per dimension, whose constructor checks the order of both
 * boxes before any comparison. The volumes are products of Extent. IsOrdered reads the corners
 * directly, so it can answer for a reversed box instead of ending the process.
 */
#include "common/cHyperRectangle.h"

namespace {

// (high - low + 1) on the lowest words, modulo 2^32, relative to the value range of the dimension of the
// space of the call, which is the first tuple's.
double Extent(const cBitString& low, const cBitString& high, const cTuple& first, uint32_t order) {
  // An 8-bit dimension from 10 to 19 counts 10 values and yields 10 / 255.
  const uint32_t length = high.GetWord(0) - low.GetWord(0) + 1u;
  return static_cast<double>(length) / static_cast<double>(first.GetSpaceDescriptor()->GetMaxValue(order));
}
}  // namespace

bool cHyperRectangle::IsContained(const cTuple& ql1, const cTuple& qh1, const cTuple& ql2, const cTuple& qh2) {
  const cBoxes boxes(ql1, qh1, ql2, qh2);
  for (uint32_t i = 0; i < boxes.mDimension; i++) {
    const cBounds b(boxes, i);
    if (!(b.low1 <= b.low2 && b.high2 <= b.high1)) return false;
  }
  return true;
}

double cHyperRectangle::IntersectionVolume(const cTuple& ql1, const cTuple& qh1, const cTuple& ql2,
                                           const cTuple& qh2) {
  double volume = 1.0;
  const cBoxes boxes(ql1, qh1, ql2, qh2);
  for (uint32_t i = 0; i < boxes.mDimension; i++) {
    const cBounds b(boxes, i);
    const cBitString* low;
    // The overlap starts at whichever low bound lies inside the other box: for 2..6 and 4..9 that
    // is 4, and the smaller high bound, 6, ends it.
    if (b.low1 <= b.low2 && b.low2 <= b.high1) {
      low = &b.low2;
    } else if (b.low2 <= b.low1 && b.low1 <= b.high2) {
      low = &b.low1;
    } else {
      // One dimension without a common value makes the boxes disjoint, whatever the others hold.
      return 0.0;
    }
    const cBitString& high = b.high1 < b.high2 ? b.high1 : b.high2;
    volume *= Extent(*low, high, ql1, i);
  }
  return volume;
}

double cHyperRectangle::Volume(const cTuple& ql, const cTuple& qh) {
  KELVARA_ASSERT(qh.GetDimension() == ql.GetDimension(), "qh.GetDimension() == ql.GetDimension()",
                 "common/cHyperRectangle");
  const cBitString* low = ql.GetCoordinates();
  const cBitString* high = qh.GetCoordinates();
  double volume = 1.0;
  for (uint32_t i = 0; i < ql.GetDimension(); i++) volume *= Extent(low[i], high[i], ql, i);
  return volume;
}

bool cHyperRectangle::IsOrdered(const cTuple& ql, const cTuple& qh) {
  KELVARA_ASSERT(qh.GetDimension() == ql.GetDimension(), "qh.GetDimension() == ql.GetDimension()",
                 "common/cHyperRectangle");
  const cBitString* low = ql.GetCoordinates();
  const cBitString* high = qh.GetCoordinates();
  for (uint32_t i = 0; i < ql.GetDimension(); i++) {
    if (low[i] > high[i]) return false;
  }
  return true;
}
