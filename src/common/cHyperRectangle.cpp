#include "common/cHyperRectangle.h"

#include "common/cFatal.h"

namespace {
void CheckCorners(const cTuple& ql1, const cTuple& qh1, const cTuple& ql2, const cTuple& qh2, uint32_t order) {
  if (ql1.GetValue(order) > qh1.GetValue(order)) {
    Fatal("Critical Error: cHyperRectangle::IsIntersected(): ql1 > qh1!", 1);
  }
  if (ql2.GetValue(order) > qh2.GetValue(order)) {
    Fatal("Critical Error: cHyperRectangle::IsIntersected(): ql2 > qh2!", 1);
  }
}

// The space of a call is the first tuple's.
uint32_t DimensionOf(const cTuple& first) { return first.GetSpaceDescriptor()->GetDimension(); }

// (high - low + 1) on the lowest words, modulo 2^32, relative to the value range of the dimension.
double Extent(const cBitString& low, const cBitString& high, const cTuple& first, uint32_t order) {
  const uint32_t length = high.GetWord(0) - low.GetWord(0) + 1u;
  return static_cast<double>(length) / static_cast<double>(first.GetSpaceDescriptor()->GetMaxValue(order));
}
}  // namespace

bool cHyperRectangle::IsIntersected(const cTuple& ql1, const cTuple& qh1, const cTuple& ql2, const cTuple& qh2) {
  for (uint32_t i = 0; i < DimensionOf(ql1); i++) {
    CheckCorners(ql1, qh1, ql2, qh2, i);
    if (ql2.GetValue(i) > qh1.GetValue(i) || qh2.GetValue(i) < ql1.GetValue(i)) return false;
  }
  return true;
}

bool cHyperRectangle::IsContained(const cTuple& ql1, const cTuple& qh1, const cTuple& ql2, const cTuple& qh2) {
  for (uint32_t i = 0; i < DimensionOf(ql1); i++) {
    CheckCorners(ql1, qh1, ql2, qh2, i);
    if (!(ql1.GetValue(i) <= ql2.GetValue(i) && qh2.GetValue(i) <= qh1.GetValue(i))) return false;
  }
  return true;
}

double cHyperRectangle::IntersectionVolume(const cTuple& ql1, const cTuple& qh1, const cTuple& ql2,
                                           const cTuple& qh2) {
  double volume = 1.0;
  for (uint32_t i = 0; i < DimensionOf(ql1); i++) {
    CheckCorners(ql1, qh1, ql2, qh2, i);
    const cBitString& low1 = ql1.GetValue(i);
    const cBitString& high1 = qh1.GetValue(i);
    const cBitString& low2 = ql2.GetValue(i);
    const cBitString& high2 = qh2.GetValue(i);
    const cBitString* low;
    if (low1 <= low2 && low2 <= high1) {
      low = &low2;
    } else if (low2 <= low1 && low1 <= high2) {
      low = &low1;
    } else {
      return 0.0;
    }
    const cBitString& high = high1 < high2 ? high1 : high2;
    volume *= Extent(*low, high, ql1, i);
  }
  return volume;
}

double cHyperRectangle::Volume(const cTuple& ql, const cTuple& qh) {
  double volume = 1.0;
  for (uint32_t i = 0; i < DimensionOf(ql); i++) volume *= Extent(ql.GetValue(i), qh.GetValue(i), ql, i);
  return volume;
}

bool cHyperRectangle::IsOrdered(const cTuple& ql, const cTuple& qh) {
  for (uint32_t i = 0; i < DimensionOf(ql); i++) {
    if (ql.GetValue(i) > qh.GetValue(i)) return false;
  }
  return true;
}
