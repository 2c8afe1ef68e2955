// The demo's data set and its brute-force answers: reproducible points of a plane of 32-bit coordinates,
// half uniform, most of the rest in clusters, with repeated points and one point stored many times.
// Point i carries the value i.
#pragma once

#include <cstdint>
#include <vector>

class cDemoData {
 public:
  explicit cDemoData(uint32_t count);

  uint32_t GetCount() const { return static_cast<uint32_t>(mX.size()); }
  uint32_t GetX(uint32_t i) const { return mX[i]; }
  uint32_t GetY(uint32_t i) const { return mY[i]; }
  // The point stored most often.
  uint32_t GetHotX() const { return mHotX; }
  uint32_t GetHotY() const { return mHotY; }

  // Values of the points at (x, y) and inside the box, ascending: what a correct tree answers.
  std::vector<int32_t> ValuesAt(uint32_t x, uint32_t y) const;
  std::vector<int32_t> ValuesIn(uint32_t lowX, uint32_t lowY, uint32_t highX, uint32_t highY) const;

 private:
  std::vector<uint32_t> mX, mY;
  std::vector<uint32_t> mByPoint;  // point orders sorted by (x, y, order)
  uint32_t mHotX = 0, mHotY = 0;
};
