// Bounding boxes over tuple records (the coordinates of one point back to back, each least significant
// byte first): a box is its low tuple record followed by its high one.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "bulk/cCoordinateOrder.h"
#include "record/cRecordLayout.h"

class cTupleBox {
 public:
  explicit cTupleBox(const cRecordLayout& layout) : mTupleSize(layout.GetTupleSize()) {
    for (uint32_t d = 0; d < layout.GetDimension(); d++) {
      mOrders.emplace_back(0, layout.GetOffset(d), layout.GetLength(d));
      mIsNarrow = mIsNarrow && layout.GetLength(d) <= sizeof(uint64_t);
    }
    mLow.resize(mOrders.size());
    mHigh.resize(mOrders.size());
  }

  uint32_t GetTupleSize() const { return mTupleSize; }
  uint32_t GetBoxSize() const { return 2 * mTupleSize; }

  // `box` := the box of the `count` (>= 1) records of `stride` bytes at `records`, each led by its tuple.
  void OfPoints(uint8_t* box, const uint8_t* records, uint32_t count, uint32_t stride) {
    if (mIsNarrow) {
      OfNarrowPoints(box, records, count, stride);
      return;
    }
    std::memcpy(box, records, mTupleSize);
    std::memcpy(box + mTupleSize, records, mTupleSize);
    for (uint32_t i = 1; i < count; i++) Extend(box, records + static_cast<size_t>(i) * stride, records + static_cast<size_t>(i) * stride);
  }
  // `box` := the box of the `count` (>= 1) boxes at `boxes`.
  void OfBoxes(uint8_t* box, const uint8_t* boxes, uint32_t count) const {
    std::memcpy(box, boxes, GetBoxSize());
    for (uint32_t i = 1; i < count; i++) {
      const uint8_t* other = boxes + static_cast<size_t>(i) * GetBoxSize();
      Extend(box, other, other + mTupleSize);
    }
  }

 private:
  // OfPoints where every coordinate fits a word: each is loaded once and compared as a number.
  void OfNarrowPoints(uint8_t* box, const uint8_t* records, uint32_t count, uint32_t stride) {
    const size_t dimension = mOrders.size();
    for (size_t d = 0; d < dimension; d++) mLow[d] = mHigh[d] = mOrders[d].LoadFrom(records);
    for (uint32_t i = 1; i < count; i++) {
      const uint8_t* record = records + static_cast<size_t>(i) * stride;
      for (size_t d = 0; d < dimension; d++) {
        const uint64_t value = mOrders[d].LoadFrom(record);
        mLow[d] = value < mLow[d] ? value : mLow[d];
        mHigh[d] = value > mHigh[d] ? value : mHigh[d];
      }
    }
    for (size_t d = 0; d < dimension; d++) {
      mOrders[d].StoreInto(box, mLow[d]);
      mOrders[d].StoreInto(box + mTupleSize, mHigh[d]);
    }
  }
  // Widens `box` to hold the box from `low` to `high`.
  void Extend(uint8_t* box, const uint8_t* low, const uint8_t* high) const {
    for (const cCoordinateOrder& order : mOrders) {
      if (order.Compare(low, box) < 0) order.CopyCoordinate(box, low);
      if (order.Compare(high, box + mTupleSize) > 0) order.CopyCoordinate(box + mTupleSize, high);
    }
  }

  uint32_t mTupleSize;
  std::vector<cCoordinateOrder> mOrders;  // one per dimension, over tuple records
  bool mIsNarrow = true;                  // every coordinate fits 64 bits
  std::vector<uint64_t> mLow;             // OfNarrowPoints' corners so far
  std::vector<uint64_t> mHigh;
};
