// The order in which a node split tries its division positions: outwards from a centre, the lower
// candidate of each pair first. A division at h puts items 0..h into the first part.
#pragma once

#include <cstdint>

class cDivisionOrder {
 public:
  // `centreShare` of the item count marks the centre (0.5 inner, 0.75 leaf). A leaf order ends before its
  // first candidate at or past the last position; an inner order ends after candidate 0.
  cDivisionOrder(uint32_t count, double centreShare, bool isLeaf);

  // The next candidate; false once the order has ended.
  bool Next(uint32_t& position);

 private:
  double Candidate(uint32_t step) const;

  uint32_t mCount;
  float mCentre;     // single precision, as the positions are derived from it
  double mHalfStep;  // 0.5 for an even count, 0 for an odd one
  bool mIsLeaf;
  uint32_t mStep;  // candidates handed out so far
  bool mEnded;
};
