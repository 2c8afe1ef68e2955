// What the fuzz targets and the corpus writer share: a host's header made through the exports, and a
// private directory for the tree files they write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelvara.h"

// A space and node size of the seed corpus; the records target decodes node records of each.
struct cFuzzSpace {
  std::vector<int32_t> mBitSizes;
  int32_t mNodeSize;    // 0: sized from the default inner capacity
  int32_t mDeepPoints;  // points of the corpus's deep tree: a height of three or more in a small file
};
const std::vector<cFuzzSpace>& FuzzSpaces();

// A header for one bit size per dimension, sized as a host sizes it: from the default inner capacity when
// `nodeSize` is 0, else from the node size. Null when the exports refuse the space.
kelvara_header* NewHostHeader(const std::vector<int32_t>& bitSizes, int32_t nodeSize);

// A new directory of its own under /dev/shm when there is one (no disk traffic), else under TMPDIR or /tmp.
std::string MakePrivateDirectory(const char* prefix);
