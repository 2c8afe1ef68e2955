#include "FuzzSupport.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

const std::vector<cFuzzSpace>& FuzzSpaces() {
  static const std::vector<cFuzzSpace> spaces = {
      {{32, 32}, 0, 3000},         // the host's usual two 32-bit dimensions
      {{12, 40, 1}, 256, 1000},    // mixed widths, coordinates that do not fill their bytes
      {{7, 7, 7, 7, 7}, 64, 300},  // a few items per node
      {{16, 16}, 96, 1000},        // small nodes
      {{1024, 3}, 0, 60},          // the widest coordinate
  };
  return spaces;
}

kelvara_header* NewHostHeader(const std::vector<int32_t>& bitSizes, int32_t nodeSize) {
  kelvara_header* header = f_header();
  const int32_t dimension = static_cast<int32_t>(bitSizes.size());
  if (header == nullptr || f_header_CreateSpaceDescriptor(header, dimension, 0) == nullptr) {
    f_header_delete(header);
    return nullptr;
  }
  for (int32_t i = 0; i < dimension; i++) f_header_GetSpaceDescriptor_SetBitSize(header, i, bitSizes[i]);
  f_header_SetNodeItemSize(header, f_cRTreeItem_GetSize(header));
  f_header_SetLeafNodeItemSize(header, f_cRTreeLeafItem_GetSize(header));
  if (nodeSize == 0) {
    f_header_ComputeNodeSize(header);
  } else {
    f_header_SetNodeSize(header, nodeSize);
    f_header_ComputeNodeCapacity(header);
  }
  return header;
}

std::string MakePrivateDirectory(const char* prefix) {
  struct stat shm;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : (tmp ? tmp : "/tmp");
  std::string pattern = base + "/" + prefix + "-XXXXXX";
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  if (mkdtemp(path.data()) == nullptr) std::abort();
  return std::string(path.data());
}
