/*
 * Binds coordinates to the widths of a space and does the work that visits each of them. Resize
 * fixes their number and widths, and Clear then gives them values, so a tuple sized by Resize
 * alone must be filled before it is read.
 */
#include "common/cTuple.h"

#include <cstdio>

cTuple::cTuple() : mSpaceDescriptor(nullptr) {}

cTuple::cTuple(const cSpaceDescriptor* spaceDescriptor) : cTuple() {
  Resize(spaceDescriptor);
  Clear();
}

// Delegates first because the assignment inspects this tuple's own descriptor and dimension.
cTuple::cTuple(const cTuple& other) : cTuple() { *this = other; }

void cTuple::Resize(const cSpaceDescriptor* spaceDescriptor) {
  mSpaceDescriptor = spaceDescriptor;
  const uint32_t dimension = spaceDescriptor->GetDimension();
  mCoordinates.Resize(dimension);
  for (uint32_t i = 0; i < dimension; i++) {
    mCoordinates[i].SetBitLength(static_cast<uint32_t>(spaceDescriptor->GetBitSize(i)));
  }
}

void cTuple::Clear() {
  for (uint32_t i = 0; i < GetDimension(); i++) mCoordinates[i].Clear();
}

uint32_t cTuple::GetSize() const {
  uint32_t size = 0;
  for (uint32_t i = 0; i < GetDimension(); i++) size += mCoordinates[i].GetByteLength();
  return size;
}

// Writes through references into the caller's corners. A box 5..9 and a point 3 become 3..9; given
// swapped as ql 9 and qh 5, a point 12 sets ql to 12 and the corners stay swapped.
void cTuple::ExtendMbr(cTuple& ql, cTuple& qh) const {
  const cBitString* point = mCoordinates.GetArray();
  for (uint32_t i = 0; i < GetDimension(); i++) {
    const cBitString& t = point[i];
    cBitString& low = ql.GetValue(i);
    cBitString& high = qh.GetValue(i);
    // With swapped corners qh is the lower bound and ql the upper one.
    const bool ordered = low <= high;
    cBitString& lowerBound = ordered ? low : high;
    cBitString& upperBound = ordered ? high : low;
    if (lowerBound > t) {
      lowerBound = t;
    } else if (upperBound < t) {
      upperBound = t;
    }
  }
}

void cTuple::Print(int, const char* suffix) const {
  std::printf("(");
  for (uint32_t i = 0; i < GetDimension(); i++) {
    if (i != 0) std::printf(",");
    GetValue(i).Print(0, "");
  }
  std::printf(")%s", suffix);
}
