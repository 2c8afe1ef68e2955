// One statistics counter: the count of the current measuring period and the running sum of the periods
// accumulated so far.
#pragma once

#include <cstdint>

class cCounter {
 public:
  void Reset() { mValue = 0; }
  uint32_t GetValue() const { return mValue; }
  void Increment() { mValue++; }
  // Adds the period's count to the sum.
  void Accumulate() {
    mSum += mValue;
    mRuns++;
  }
  void Clear() {
    mValue = 0;
    mSum = 0.0;
    mRuns = 0;
  }

  uint32_t mValue = 0;  // count of the current period
  double mSum = 0.0;    // of the accumulated periods' counts
  uint32_t mRuns = 0;   // accumulated periods
};
