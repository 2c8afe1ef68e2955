#include "common/cHyperRectangle.h"

namespace {

// The space of a call is the first tuple's.
uint32_t DimensionOf(const cTuple& first) { return first.GetSpaceDescriptor()->GetDimension(); }

// (high - low + 1) on the lowest words, modulo 2^32, relative to the value range of the dimension.
double Extent(const cBitString& low, const cBitString& high, const cTuple& first, uint32_t order) {
  const uint32_t length = high.GetWord(0) - low.GetWord(0) + 1u;
  return static_cast<double>(length) / static_cast<double>(first.GetSpaceDescriptor()->GetMaxValue(order));
}
}  // namespace

bool cHyperRectangle::IsContained(const cTuple& ql1, const cTuple& qh1, const cTuple& ql2, const cTuple& qh2) {
  const uint32_t dimension = DimensionOf(ql1);
  for (uint32_t i = 0; i < dimension; i++) {
    const cBounds b(ql1, qh1, ql2, qh2, i);
    if (!(b.low1 <= b.low2 && b.high2 <= b.high1)) return false;
  }
  return true;
}

double cHyperRectangle::IntersectionVolume(const cTuple& ql1, const cTuple& qh1, const cTuple& ql2,
                                           const cTuple& qh2) {
  double volume = 1.0;
  const uint32_t dimension = DimensionOf(ql1);
  for (uint32_t i = 0; i < dimension; i++) {
    const cBounds b(ql1, qh1, ql2, qh2, i);
    const cBitString* low;
    if (b.low1 <= b.low2 && b.low2 <= b.high1) {
      low = &b.low2;
    } else if (b.low2 <= b.low1 && b.low1 <= b.high2) {
      low = &b.low1;
    } else {
      return 0.0;
    }
    const cBitString& high = b.high1 < b.high2 ? b.high1 : b.high2;
    volume *= Extent(*low, high, ql1, i);
  }
  return volume;
}

double cHyperRectangle::Volume(const cTuple& ql, const cTuple& qh) {
  double volume = 1.0;
  const uint32_t dimension = DimensionOf(ql);
  for (uint32_t i = 0; i < dimension; i++) volume *= Extent(ql.GetValue(i), qh.GetValue(i), ql, i);
  return volume;
}

bool cHyperRectangle::IsOrdered(const cTuple& ql, const cTuple& qh) {
  const uint32_t dimension = DimensionOf(ql);
  for (uint32_t i = 0; i < dimension; i++) {
    if (ql.GetValue(i) > qh.GetValue(i)) return false;
  }
  return true;
}
