/*
 * Turns a run, a corner and an entry into one index of the flat corner table.
 */
#include "algorithm/cNodeScratch.h"

#include "common/cAssert.h"
#include "common/cTuple.h"

cTuple& cNodeScratch::RunCorner(uint32_t run, uint32_t corner, uint32_t h) {
  // High corner of the tail run: 2 * 1 + 1 = row 3.
  const uint32_t order = 2 * run + corner;
  KELVARA_ASSERT(order < RUN_CORNERS && h < mRunLength, "order < RUN_CORNERS && h < mRunLength", "cNodeScratch");
  return mRunCorners[order * mRunLength + h];
}
