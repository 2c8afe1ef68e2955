// Names of a build's temporary files: beside the target, so that the final rename stays within one file
// system, and unique across processes and builds.
#pragma once

#include <string>

class cScratchName {
 public:
  // "<target>.<tag>-<16 hex digits>".
  static std::string Beside(const std::string& target, const char* tag);
};
