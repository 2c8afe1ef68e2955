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
    }
  }

  uint32_t GetTupleSize() const { return mTupleSize; }
  uint32_t GetBoxSize() const { return 2 * mTupleSize; }

  // `box` := the box of the `count` (>= 1) records of `stride` bytes at `records`, each led by its tuple.
  void OfPoints(uint8_t* box, const uint8_t* records, uint32_t count, uint32_t stride) const {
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
  // Widens `box` to hold the box from `low` to `high`.
  void Extend(uint8_t* box, const uint8_t* low, const uint8_t* high) const {
    for (const cCoordinateOrder& order : mOrders) {
      if (order.Compare(low, box) < 0) order.CopyCoordinate(box, low);
      if (order.Compare(high, box + mTupleSize) > 0) order.CopyCoordinate(box + mTupleSize, high);
    }
  }

  uint32_t mTupleSize;
  std::vector<cCoordinateOrder> mOrders;  // one per dimension, over tuple records
};
