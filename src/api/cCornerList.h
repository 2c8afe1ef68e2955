// The corners of a call's boxes, corner 2b the low and 2b + 1 the high one of box b. The two corners of a
// single box live inside the object, so that a query of one box in a space of up to four dimensions (whose
// tuples keep their coordinates inline) takes no heap block.
#pragma once

#include <cstddef>
#include <vector>

#include "common/cTuple.h"

class cCornerList {
 public:
  // Room for the corners of `boxes` boxes of `space`; their values are unspecified until set.
  void Reset(size_t boxes, const cSpaceDescriptor* space) {
    mCount = 2 * boxes;
    if (boxes <= 1) {
      mMany.clear();
      for (cTuple& corner : mOne) corner.Resize(space);
    } else {
      mMany.assign(mCount, cTuple(space));
    }
  }
  size_t GetCount() const { return mCount; }
  cTuple& operator[](size_t i) { return mMany.empty() ? mOne[i] : mMany[i]; }
  const cTuple& operator[](size_t i) const { return mMany.empty() ? mOne[i] : mMany[i]; }

 private:
  cTuple mOne[2];             // the corners of a single box
  std::vector<cTuple> mMany;  // the corners of more boxes; empty for one
  size_t mCount = 0;          // corners
};
