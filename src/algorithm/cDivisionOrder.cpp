#include "algorithm/cDivisionOrder.h"

cDivisionOrder::cDivisionOrder(uint32_t count, double centreShare, bool isLeaf)
    : mCount(count),
      mCentre(static_cast<float>(centreShare * count)),
      mHalfStep(0.0),
      mIsLeaf(isLeaf),
      mStep(0),
      mEnded(count < 2) {
  if (count % 2 == 0) {
    mCentre = static_cast<float>(mCentre - 0.5);
    mHalfStep = 0.5;
  }
}

// Odd counts: z, z - 1, z + 1, z - 2, ...; even counts: z - a, z + a, z - a - 1, z + a + 1, ...
double cDivisionOrder::Candidate(uint32_t step) const {
  const double centre = mCentre;
  if (mCount % 2 != 0) {
    if (step == 0) return centre;
    const double k = (step + 1) / 2;
    return step % 2 != 0 ? centre - k : centre + k;
  }
  const double k = step / 2;
  return step % 2 == 0 ? centre - mHalfStep - k : centre + mHalfStep + k;
}

bool cDivisionOrder::Next(uint32_t& position) {
  if (mEnded) return false;
  // Truncated toward zero; a negative candidate compares as a huge unsigned one.
  const uint32_t candidate = static_cast<uint32_t>(static_cast<int64_t>(Candidate(mStep++)));
  if (mIsLeaf) {
    if (candidate >= mCount - 1) {
      mEnded = true;
      return false;
    }
  } else if (candidate == 0) {
    mEnded = true;
  }
  position = candidate;
  return true;
}
