// What the fuzz targets and the corpus writer share besides the host helpers: the corpus spaces and a
// private directory for the tree files they write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostSupport.h"

// A space and node size of the seed corpus; the records target decodes node records of each.
struct cFuzzSpace {
  std::vector<int32_t> mBitSizes;
  int32_t mNodeSize;    // 0: sized from the default inner capacity
  int32_t mDeepPoints;  // points of the corpus's deep tree: a height of three or more in a small file
};
const std::vector<cFuzzSpace>& FuzzSpaces();

// A new directory of its own under /dev/shm when there is one (no disk traffic), else under TMPDIR or /tmp.
std::string MakePrivateDirectory(const char* prefix);

// A fuzzer's own directory for the files it writes, removed when the process ends.
class cPrivateDirectory {
 public:
  cPrivateDirectory() : mPath(MakePrivateDirectory("kelvara-fuzz")) {}
  ~cPrivateDirectory();
  std::string PathOf(const char* name) const { return mPath + "/" + name; }

 private:
  std::string mPath;
};
