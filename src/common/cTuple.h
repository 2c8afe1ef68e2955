// A point of a space: one coordinate per dimension, each as wide as its dimension. The descriptor is not
// owned and must outlive the tuple. An order at or beyond the dimension addresses coordinate 0.
// Up to 4 coordinates live inside the object, so a tuple of up to 4 dimensions takes no heap block.
#pragma once

#include <cstdint>

#include "common/cArray.h"
#include "common/cAssert.h"
#include "common/cBitString.h"
#include "common/cSpaceDescriptor.h"

class cTuple {
 public:
  cTuple();
  explicit cTuple(const cSpaceDescriptor* spaceDescriptor);  // the zero point
  cTuple(const cTuple& other);
  ~cTuple() = default;
  // Rebinds to the other's descriptor when the dimensions differ; then copies every coordinate.
  cTuple& operator=(const cTuple& other) {
    // Coordinates exist only in a bound tuple, so equal non-zero dimensions need no look at the descriptors.
    if (GetDimension() == other.GetDimension() && GetDimension() != 0) {
      CopyCoordinates(other);
      return *this;
    }
    if (other.mSpaceDescriptor == nullptr) {
      KELVARA_ASSERT(!mSpaceDescriptor, "!mSpaceDescriptor", "common/cTuple");
      return *this;
    }
    if (mSpaceDescriptor == nullptr || GetDimension() != other.GetDimension()) Resize(other.mSpaceDescriptor);
    CopyCoordinates(other);
    return *this;
  }

  // Binds to a descriptor and sizes the coordinates; values are unspecified afterwards.
  void Resize(const cSpaceDescriptor* spaceDescriptor);
  void Clear();
  cBitString& GetValue(uint32_t order) { return mCoordinates[order < GetDimension() ? order : 0]; }
  const cBitString& GetValue(uint32_t order) const { return mCoordinates[order < GetDimension() ? order : 0]; }
  // Bytes of the record; 0 without a descriptor.
  uint32_t GetSize() const;
  uint32_t GetDimension() const { return mCoordinates.Count(); }
  const cSpaceDescriptor* GetSpaceDescriptor() const { return mSpaceDescriptor; }

  // Every coordinate in dimension order; GetDimension() of them.
  const cBitString* GetCoordinates() const { return mCoordinates.GetArray(); }

  // Closed bounds; a dimension given with swapped corners accepts qh <= t < ql. Inline: a leaf scan asks
  // it of every point.
  bool IsInRectangle(const cTuple& ql, const cTuple& qh) const {
    const uint32_t dimension = GetDimension();
    KELVARA_ASSERT(ql.GetDimension() == dimension && qh.GetDimension() == dimension,
                   "ql.GetDimension() == GetDimension() && qh.GetDimension() == GetDimension()", "common/cTuple");
    const cBitString* point = GetCoordinates();
    const cBitString* low = ql.GetCoordinates();
    const cBitString* high = qh.GetCoordinates();
    for (uint32_t i = 0; i < dimension; i++) {
      const cBitString& t = point[i];
      const bool fails = t >= low[i] ? t > high[i] : t < high[i];
      if (fails) return false;
    }
    return true;
  }
  // Grows the box (ql, qh) in place until it holds this point.
  void ExtendMbr(cTuple& ql, cTuple& qh) const;

  void Print(int mode, const char* suffix) const;
  // Record: the coordinates' records in dimension order; the first failing one ends the operation.
  bool Write(cStream* stream) const { return WriteTo(*stream); }
  // Also fails on a coordinate with bits above its width: no writer makes one, so the record is damaged.
  bool Read(cStream* stream) { return ReadFrom(*stream); }
  template <class TStream>
  bool WriteTo(TStream& stream) const {
    const cBitString* coordinates = mCoordinates.GetArray();
    for (uint32_t i = 0; i < GetDimension(); i++) {
      if (!coordinates[i].WriteTo(stream)) return false;
    }
    return true;
  }
  template <class TStream>
  bool ReadFrom(TStream& stream) {
    cBitString* coordinates = mCoordinates.GetArray();
    for (uint32_t i = 0; i < GetDimension(); i++) {
      if (!coordinates[i].ReadFrom(stream) || !coordinates[i].FitsWidth()) return false;
    }
    return true;
  }

 private:
  // Both tuples have this tuple's dimension.
  void CopyCoordinates(const cTuple& other) {
    cBitString* mine = mCoordinates.GetArray();
    const cBitString* theirs = other.mCoordinates.GetArray();
    for (uint32_t i = 0; i < GetDimension(); i++) mine[i] = theirs[i];
  }

  cArray<cBitString, 4> mCoordinates;
  const cSpaceDescriptor* mSpaceDescriptor;
};
