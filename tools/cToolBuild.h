// The tool's bulk builds (load --bulk, rebuild): a packed tree built from many points at once, with the
// --fill and --memory options and, on a terminal, a progress bar while the tree is written.
#pragma once

#include <cstdint>
#include <string>

#include "cArguments.h"
#include "cCommand.h"
#include "cCoordinate.h"
#include "bulk/cBulkBuilder.h"

inline constexpr cOption FILL_OPTION = {"fill", 0, true};
inline constexpr cOption MEMORY_OPTION = {"memory", 0, true};
#define BUILD_HELP                                                                                      \
  "  --fill F        share of each node's capacity to fill, above 0 and at most 1 (default 1: full)\n"   \
  "  --memory MiB    memory the sort may take before it spills sorted runs to temporary files beside\n" \
  "                  FILE (default 512)\n"

class cToolBuild {
 public:
  // The --fill and --memory options; false with `error` set when one is malformed.
  static bool ParseOptions(const cArguments& arguments, cBulkOptions& options, std::string& error);

  // Starts a build of `path` with the space and node sizes of `header`.
  bool Open(const std::string& path, const cRTreeHeader& header, const cBulkOptions& options, std::string& error);
  // False with `error` set when the point does not fit the space or the build failed.
  bool Add(const tPoint& point, int32_t value, std::string& error);
  // Writes the tree and puts it in the place of the file; the progress bar is drawn when `showProgress`.
  bool Finish(bool showProgress, std::string& error);
  void Abort() { mBuilder.Abort(); }
  uint64_t GetPointCount() const { return mBuilder.GetPointCount(); }

 private:
  cBulkBuilder mBuilder;
  std::vector<uint32_t> mBytes;  // bytes of each coordinate's record
  std::vector<uint8_t> mTuple;   // the tuple record of the point being added
};
