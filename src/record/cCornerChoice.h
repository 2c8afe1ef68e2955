// Picks, for a box of a space, the fastest form of cRecordCorners.h that the space and the processor allow,
// and runs a record scan with it: run(corners). A caller that keeps `run` over many records builds the box
// once for all of them.
#pragma once

#include <cstdint>

#include "record/cRecordCorners.h"
#include "record/cRecordLayout.h"
#include "common/cAssert.h"
#include "common/cTuple.h"

class cCornerChoice {
 public:
  template <class Run>
  static auto With(const cRecordLayout& layout, const cTuple& low, const cTuple& high, Run& run) {
    const uint32_t dimension = layout.GetDimension();
    KELVARA_ASSERT(low.GetDimension() == dimension && high.GetDimension() == dimension,
                   "the box has the record's dimension", "cCornerChoice");
    if (cWordCorners<true>::Fits(layout)) return Words<true>(layout, low, high, run);
    if (cWordCorners<false>::Fits(layout)) return Words<false>(layout, low, high, run);
    return run(cTupleCorners(layout, low, high));
  }

 private:
  // Fixed dimensions let the compiler unroll the coordinate loops of the commonest spaces.
  template <bool FULL_WORDS, class Run>
  static auto Words(const cRecordLayout& layout, const cTuple& low, const cTuple& high, Run& run) {
    switch (layout.GetDimension()) {
      case 2:
        return Dimension<FULL_WORDS, 2>(layout, low, high, run);
      case 3:
        return Dimension<FULL_WORDS, 3>(layout, low, high, run);
      case 4:
        return Dimension<FULL_WORDS, 4>(layout, low, high, run);
      default:
        return run(cWordCorners<FULL_WORDS>(layout, low, high));
    }
  }

  // Where the processor has vector registers, planes of one-word coordinates and spaces of three or four
  // coordinates of one length test there.
  template <bool FULL_WORDS, uint32_t DIM, class Run>
  static auto Dimension(const cRecordLayout& layout, const cTuple& low, const cTuple& high, Run& run) {
#if defined(KELVARA_PLANE_BOX) && defined(KELVARA_NARROW_BOX)
    if constexpr (FULL_WORDS && DIM == 2) {
      return run(cPlaneCorners(layout, low, high));
    } else if constexpr (FULL_WORDS && DIM >= 3) {
      return run(cNarrowCorners<DIM, 4>(layout, low, high));
    } else if constexpr (DIM >= 3) {
      switch (layout.GetUniformLength()) {
        case 1:
          return Narrow<DIM, 1>(layout, low, high, run);
        case 2:
          return Narrow<DIM, 2>(layout, low, high, run);
        case 3:
          return Narrow<DIM, 3>(layout, low, high, run);
        default:
          return run(cWordCorners<false, DIM>(layout, low, high));
      }
    } else {
      return run(cWordCorners<FULL_WORDS, DIM>(layout, low, high));
    }
#else
    return run(cWordCorners<FULL_WORDS, DIM>(layout, low, high));
#endif
  }

#if defined(KELVARA_NARROW_BOX)
  template <uint32_t DIM, uint32_t LENGTH, class Run>
  static auto Narrow(const cRecordLayout& layout, const cTuple& low, const cTuple& high, Run& run) {
#if defined(KELVARA_SHUFFLE_BOX)
    if (HasShuffle()) return Shuffling(run, cNarrowCorners<DIM, LENGTH, true>(layout, low, high));
#endif
    return run(cNarrowCorners<DIM, LENGTH>(layout, low, high));
  }
#endif

#if defined(KELVARA_SHUFFLE_BOX)
  // The whole of `run`, with all it calls that its translation unit can see, built for SSSE3.
  template <class Run, class Corners>
  KELVARA_SHUFFLE_TARGET __attribute__((flatten)) static auto Shuffling(Run& run, const Corners& corners) {
    return run(corners);
  }
#endif
};
