// The tool's bulk builds (load --bulk, rebuild): the --fill and --memory options, and a packed tree built
// through the index API's builder (kv_builder_open), with a progress bar on a terminal while the tree is
// written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cArguments.h"
#include "cCommand.h"
#include "cCoordinate.h"
#include "cProgressBar.h"
#include "kelvara_index.h"

inline constexpr cOption FILL_OPTION = {"fill", 0, true};
inline constexpr cOption MEMORY_OPTION = {"memory", 0, true};
#define BUILD_HELP                                                                                      \
  "  --fill F        share of each node's capacity to fill, above 0 and at most 1 (default 1: full)\n"   \
  "  --memory MiB    memory the sort may take before it spills sorted runs to temporary files beside\n" \
  "                  FILE (default 512)\n"

class cToolBuild {
 public:
  cToolBuild() = default;
  cToolBuild(const cToolBuild&) = delete;
  cToolBuild& operator=(const cToolBuild&) = delete;
  ~cToolBuild() { Abort(); }

  // The --fill and --memory options set on `options`; false with `error` set when one is malformed.
  static bool ParseOptions(const cArguments& arguments, kv_options* options, std::string& error);

  // Starts a build that replaces `path` with a tree of the space `bits` and nodes of `nodeSize` bytes,
  // with the fill and memory of `options`; on a terminal (`showProgress`) the writing draws a bar.
  bool Open(const std::string& path, const std::vector<uint32_t>& bits, uint32_t nodeSize, kv_options* options,
            bool showProgress, std::string& error);
  // False with `error` set when the point does not fit the space or the build failed.
  bool Add(const tPoint& point, int32_t value, std::string& error);
  // Writes the tree and puts it in the place of the file; the builder is gone afterwards.
  bool Finish(std::string& error);
  // Gives the build up: the file stays as it was.
  void Abort();
  uint64_t GetPointCount() const { return kv_builder_count(mBuilder); }

 private:
  // False with the status's message in `error`; the status is released.
  static bool Succeeded(kv_status* status, std::string& error);

  kv_builder* mBuilder = nullptr;
  std::vector<uint32_t> mBits;
  std::vector<uint8_t> mPoint;  // the point being added, in the byte form
  std::unique_ptr<cProgressBar> mProgress;
};

// Draws a build's writing phase on the cProgressBar behind `context`: a kv_build_progress.
void ShowBuildProgress(void* context, kv_build_phase phase, uint64_t done, uint64_t total);
