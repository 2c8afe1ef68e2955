#include "common/cTuple.h"

#include <cstdio>

#include "common/cAssert.h"

cTuple::cTuple() : mSpaceDescriptor(nullptr) {}

cTuple::cTuple(const cSpaceDescriptor* spaceDescriptor) : cTuple() {
  Resize(spaceDescriptor);
  Clear();
}

cTuple::cTuple(const cTuple& other) : cTuple() { *this = other; }

cTuple& cTuple::operator=(const cTuple& other) {
  if (other.mSpaceDescriptor == nullptr) {
    KELVARA_ASSERT(!mSpaceDescriptor, "!mSpaceDescriptor", "common/cTuple");
    return *this;
  }
  if (mSpaceDescriptor == nullptr || GetDimension() != other.GetDimension()) Resize(other.mSpaceDescriptor);
  for (uint32_t i = 0; i < GetDimension(); i++) GetValue(i) = other.GetValue(i);
  return *this;
}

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

cBitString& cTuple::GetValue(uint32_t order) { return mCoordinates[order < GetDimension() ? order : 0]; }

const cBitString& cTuple::GetValue(uint32_t order) const {
  return mCoordinates[order < GetDimension() ? order : 0];
}

uint32_t cTuple::GetSize() const {
  uint32_t size = 0;
  for (uint32_t i = 0; i < GetDimension(); i++) size += mCoordinates[i].GetByteLength();
  return size;
}

bool cTuple::IsInRectangle(const cTuple& ql, const cTuple& qh) const {
  for (uint32_t i = 0; i < GetDimension(); i++) {
    const cBitString& t = GetValue(i);
    const bool fails = t >= ql.GetValue(i) ? t > qh.GetValue(i) : t < qh.GetValue(i);
    if (fails) return false;
  }
  return true;
}

void cTuple::ExtendMbr(cTuple& ql, cTuple& qh) const {
  for (uint32_t i = 0; i < GetDimension(); i++) {
    const cBitString& t = GetValue(i);
    cBitString& low = ql.GetValue(i);
    cBitString& high = qh.GetValue(i);
    // With swapped corners qh is the lower bound and ql the upper one.
    cBitString& lowerBound = low <= high ? low : high;
    cBitString& upperBound = low <= high ? high : low;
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

bool cTuple::Write(cStream* stream) const {
  for (uint32_t i = 0; i < GetDimension(); i++) {
    if (!GetValue(i).Write(stream)) return false;
  }
  return true;
}

bool cTuple::Read(cStream* stream) {
  for (uint32_t i = 0; i < GetDimension(); i++) {
    if (!GetValue(i).Read(stream) || !GetValue(i).FitsWidth()) return false;
  }
  return true;
}
