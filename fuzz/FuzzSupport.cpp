#include "FuzzSupport.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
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

cPrivateDirectory::~cPrivateDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(mPath, ignored);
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
