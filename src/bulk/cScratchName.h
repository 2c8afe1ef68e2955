// Names of a build's temporary files: beside the target, so that the final rename stays within one file
// system, and unique across processes and builds.
#pragma once

#include <string>

class cScratchName {
 public:
  static constexpr const char* BUILD_TAG = "build";  // the tree being written
  static constexpr const char* RUN_TAG = "run";      // a sorted run

  // "<target>.<tag>-<16 hex digits>".
  static std::string Beside(const std::string& target, const char* tag);
  // Removes the temporary files a killed build of `target` left behind. A live build holds its files
  // exclusively, so a file that can be taken is nobody's.
  static void RemoveStale(const std::string& target);
};
