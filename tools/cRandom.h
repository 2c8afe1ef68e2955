// A small seeded generator (SplitMix64) whose sequence is the same on every platform and library, so that
// the demo's data set and the sampled queries are reproducible.
#pragma once

#include <cstdint>

#include "cCoordinate.h"

class cRandom {
 public:
  explicit cRandom(uint64_t seed) : mState(seed) {}

  uint64_t Next();
  // Uniform in 0 .. bound - 1; bound > 0.
  uint64_t Below(uint64_t bound) { return Next() % bound; }
  // Uniform in [0, 1).
  double Unit() { return (Next() >> 11) * (1.0 / 9007199254740992.0); }
  // Uniform in low .. high (both included), of the width of `low`.
  cCoordinate Between(const cCoordinate& low, const cCoordinate& high);

 private:
  uint64_t mState;
};
