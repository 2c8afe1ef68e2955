// The boxes of cWordBoxes read from an inner node's companion (cChoiceCompanion), whose run bounds let the
// subtree choice pass whole runs of entries by: a run whose box the grown candidate does not meet holds no
// entry it meets, and a run whose volume bound lies above an enlargement's volume holds no smaller one. The
// answers are those of cWordBoxes over the same entries, ties included; only fewer entries are measured.
#pragma once

#include <cstdint>

#include "algorithm/cChoiceCompanion.h"
#include "algorithm/cEnlargementBoxes.h"

template <uint32_t DIM = 0>
class cRunBoxes : public cWordBoxes<DIM> {
  typedef cWordBoxes<DIM> tBase;

 public:
  // A trial passes most runs by, so more candidates are tried before the full search, which measures each
  // against every entry it meets: a node that grows at one edge often has its free one further down.
  static const uint32_t FREE_TRIALS = 128;

  // The entries of `companion`, whose Count() is `count`; `words` takes their measured volumes.
  cRunBoxes(cNodeScratch& scratch, const cSpaceDescriptor& space, uint32_t count, uint32_t* words,
            const cChoiceCompanion& companion)
      : tBase(scratch, space, count, words, companion.Corners()), mCompanion(companion) {}

  // The entries in the order of their enlarged volumes below a bound, the lower entry first among equal
  // ones, as cCandidateOrder gives them. Runs are measured in the order of their volume bounds, each only
  // once its bound could undercut the next entry, so every entry measured later comes after those handed
  // out. The smallest few measured entries are listed; every other measured entry below the bound comes
  // after all listed ones, and a pass over the measured runs lists the next few once the list runs dry.
  class cOrder {
   public:
    static const uint32_t MAX_RUNS = 1024;
    static const uint32_t LISTED = 4;

    cOrder(cRunBoxes& boxes, const cTuple& point, double bound)
        : mBoxes(boxes), mCompanion(boxes.mCompanion), mBound(bound) {
      boxes.WordsOf(point, mPoint);
      // FindNextRun, while the bounds are measured.
      mNextRun = mCompanion.RunCount();
      for (uint32_t r = 0; r < mCompanion.RunCount(); r++) {
        mRunBound[r] = mCompanion.template RunVolumeBound<DIM>(r, mPoint);
        mMeasured[r] = false;
        if (mRunBound[r] < mBound && (mNextRun == mCompanion.RunCount() || mRunBound[r] < mRunBound[mNextRun])) {
          mNextRun = r;
        }
      }
    }

    // The next entry; false once no entry below the bound is left.
    bool Next(uint32_t& entry) {
      for (;;) {
        if (mListed == 0 && !mComplete) Relist();
        // A run not yet measured may hold a smaller volume than the first listed, or an equal one of a lower
        // entry.
        if (mNextRun < mCompanion.RunCount() &&
            (mListed == 0 || mRunBound[mNextRun] <= mListVolume[0])) {
          Measure(mNextRun);
          FindNextRun();
          continue;
        }
        if (mListed == 0) return false;
        entry = mList[0];
        mHasLast = true;
        mLast = entry;
        mLastVolume = mListVolume[0];
        mListed--;
        for (uint32_t i = 0; i < mListed; i++) {
          mList[i] = mList[i + 1];
          mListVolume[i] = mListVolume[i + 1];
        }
        return true;
      }
    }

   private:
    // Whether entry a of volume va comes before entry b of volume vb.
    static bool Before(double va, uint32_t a, double vb, uint32_t b) { return va < vb || (va == vb && a < b); }
    // The unmeasured run of the smallest bound below the order's bound, or RunCount().
    void FindNextRun() {
      mNextRun = mCompanion.RunCount();
      for (uint32_t r = 0; r < mCompanion.RunCount(); r++) {
        if (mMeasured[r] || !(mRunBound[r] < mBound)) continue;
        if (mNextRun == mCompanion.RunCount() || mRunBound[r] < mRunBound[mNextRun]) mNextRun = r;
      }
    }
    void Measure(uint32_t r) {
      mMeasured[r] = true;
      mBoxes.MeasureRange(mPoint, cChoiceCompanion::RunStart(r), mCompanion.RunEnd(r), [this](uint32_t k, double v) {
        if (v < mBound) Offer(k, v);
      });
    }
    // Lists entry k of volume v where it belongs, unless an entry left out before might come before it.
    void Offer(uint32_t k, double v) {
      const bool full = mListed == LISTED;
      if (mListed > 0 ? (full || !mComplete) && !Before(v, k, mListVolume[mListed - 1], mList[mListed - 1])
                      : !mComplete) {
        mComplete = false;
        return;
      }
      if (full) {
        mListed--;
        mComplete = false;
      }
      uint32_t place = mListed++;
      for (; place > 0 && Before(v, k, mListVolume[place - 1], mList[place - 1]); place--) {
        mList[place] = mList[place - 1];
        mListVolume[place] = mListVolume[place - 1];
      }
      mList[place] = k;
      mListVolume[place] = v;
    }
    // The list := the smallest measured entries below the bound after the last one handed out.
    void Relist() {
      mComplete = true;
      for (uint32_t r = 0; r < mCompanion.RunCount(); r++) {
        if (!mMeasured[r]) continue;
        for (uint32_t k = cChoiceCompanion::RunStart(r); k < mCompanion.RunEnd(r); k++) {
          const double v = mBoxes.MeasuredVolume(k);
          if (v < mBound && (!mHasLast || Before(mLastVolume, mLast, v, k))) Offer(k, v);
        }
      }
    }

    cRunBoxes& mBoxes;
    const cChoiceCompanion& mCompanion;
    double mBound;
    uint32_t mList[LISTED];  // in (volume, entry) order
    double mListVolume[LISTED];  // the volume of each listed entry
    uint32_t mListed = 0;
    bool mComplete = true;  // the list holds every measured entry below the bound not handed out yet
    bool mHasLast = false;
    uint32_t mLast = 0;     // the entry handed out last
    double mLastVolume = 0.0;
    uint32_t mNextRun = 0;  // the next run to measure (FindNextRun)
    uint32_t mPoint[cChoiceCompanion::MAX_DIMENSION];
    double mRunBound[MAX_RUNS];  // RunVolumeBound of every run
    bool mMeasured[MAX_RUNS];
  };

  // Only a companion of at most cOrder::MAX_RUNS runs has this form.
  static bool Takes(const cChoiceCompanion& companion) { return companion.RunCount() <= cOrder::MAX_RUNS; }

  cOrder Order(const cTuple& point, double bound) { return cOrder(*this, point, bound); }

  // ForEachOtherEntryMet, past the runs whose boxes the candidate does not meet.
  template <class Visit>
  bool ForEachOtherMet(uint32_t j, Visit visit) const {
    for (uint32_t r = 0; r < mCompanion.RunCount(); r++) {
      if (!this->CandidateMeetsBox(mCompanion.RunBox(r))) continue;
      for (uint32_t k = cChoiceCompanion::RunStart(r); k < mCompanion.RunEnd(r); k++) {
        if (k != j && this->CandidateMeets(k) && !visit(k)) return false;
      }
    }
    return true;
  }

 private:
  const cChoiceCompanion& mCompanion;
};
