// The entries of a node in the order of their measured volumes, the lower entry first among equal ones, as
// far as the volumes lie below a bound. The measuring pass offers every volume and the smallest few are kept;
// only a caller that wants more than those pays a pass over the volumes for each further entry.
// Volumes give Count() and MeasuredVolume(j), as the boxes of cEnlargementBoxes.h do after MeasureCandidates.
#pragma once

#include <cstdint>

template <class TVolumes>
class cCandidateOrder {
 public:
  static const uint32_t LISTED = 3;  // entries the first pass keeps

  // An empty order below `bound`; `volumes` gives the volumes again for the entries past the list.
  cCandidateOrder(TVolumes& volumes, double bound) : mVolumes(volumes), mBound(bound) {
    for (uint32_t i = 0; i < LISTED; i++) mVolume[i] = bound;
  }

  // Entry j has `volume`; every entry must be offered, in entry order, before Next is asked.
  void Offer(uint32_t j, double volume) {
    // Unfilled places hold the bound, so this also keeps out every volume at or above it (and NaN).
    if (!(volume < mVolume[LISTED - 1])) return;
    // Behind every equal volume, which belongs to a lower entry.
    uint32_t place = mListed < LISTED ? mListed++ : LISTED - 1;
    for (; place > 0 && mVolume[place - 1] > volume; place--) {
      mVolume[place] = mVolume[place - 1];
      mEntry[place] = mEntry[place - 1];
    }
    mVolume[place] = volume;
    mEntry[place] = j;
  }

  // The next entry; false once no entry below the bound is left.
  bool Next(uint32_t& entry) {
    if (mTaken < mListed) {
      entry = mEntry[mTaken++];
      return true;
    }
    // A short list holds every entry below the bound.
    if (mListed < LISTED) return false;
    double volume = 0.0;
    if (!SearchAfter(mEntry[LISTED - 1], mVolume[LISTED - 1], entry, volume)) return false;
    mEntry[LISTED - 1] = entry;
    mVolume[LISTED - 1] = volume;
    return true;
  }

 private:
  // The smallest (volume, entry) after (`lastVolume`, `last`) and below the bound.
  bool SearchAfter(uint32_t last, double lastVolume, uint32_t& entry, double& volume) {
    const uint32_t count = mVolumes.Count();
    double smallest = mBound;
    uint32_t next = count;
    // Entries up to `last` come after it only with a greater volume, the others with an equal one too.
    for (uint32_t j = 0; j <= last; j++) {
      const double v = mVolumes.MeasuredVolume(j);
      if (v > lastVolume && v < smallest) {
        smallest = v;
        next = j;
      }
    }
    for (uint32_t j = last + 1; j < count; j++) {
      const double v = mVolumes.MeasuredVolume(j);
      if (v >= lastVolume && v < smallest) {
        smallest = v;
        next = j;
      }
    }
    entry = next;
    volume = smallest;
    return next < count;
  }

  TVolumes& mVolumes;  // MeasuredVolume may measure again
  double mBound;
  uint32_t mListed = 0;  // entries in the list
  uint32_t mTaken = 0;   // of them handed out
  double mVolume[LISTED] = {};
  uint32_t mEntry[LISTED] = {};  // in (volume, entry) order; once all are handed out the last is the newest
};

// The order of the volumes `boxes` measure for `point` (MeasureCandidates), below `bound`.
template <class TBoxes, class TPoint>
cCandidateOrder<TBoxes> MeasuredOrder(TBoxes& boxes, const TPoint& point, double bound) {
  cCandidateOrder<TBoxes> order(boxes, bound);
  boxes.MeasureCandidates(point, [&order](uint32_t j, double volume) { order.Offer(j, volume); });
  return order;
}
