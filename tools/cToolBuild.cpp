/*
 * Wraps one bulk build at a time, from checking the command's options to replacing the file. Open
 * starts the builder, Add encodes and passes on one point per call, and Finish or Abort ends it
 * and clears mBuilder. The progress bar belongs to this object, while the builder reports to it
 * through a plain pointer.
 */
#include "cToolBuild.h"

#include <cstdio>
#include <cstdlib>

bool cToolBuild::ParseOptions(const cArguments& arguments, kv_options* options, std::string& error) {
  if (arguments.Has("fill")) {
    const std::string text = arguments.Get("fill");
    char* end = nullptr;
    const double fill = std::strtod(text.c_str(), &end);
    // strtod accepts "nan", which fails both comparisons, so the negated range test rejects it as
    // well. An empty text needs its own test because its end is already '\0'.
    if (text.empty() || *end != '\0' || !(fill > 0.0 && fill <= 1.0)) {
      error = "--fill wants a number above 0 and at most 1, not '" + text + "'";
      return false;
    }
    kv_options_set_fill(options, fill);
  }
  if (arguments.Has("memory")) {
    const std::string text = arguments.Get("memory");
    char* end = nullptr;
    const unsigned long long mebibytes = std::strtoull(text.c_str(), &end, 10);
    // The upper bound keeps the shift below within 64 bits: 2^40 MiB is 2^60 bytes. It also
    // catches "-5", which strtoull wraps to a huge number.
    if (text.empty() || *end != '\0' || mebibytes < 1 || mebibytes > (1ull << 40)) {
      error = "--memory wants a positive number of MiB, not '" + text + "'";
      return false;
    }
    kv_options_set_sort_memory(options, mebibytes << 20);
  }
  return true;
}

bool cToolBuild::Succeeded(kv_status* status, std::string& error) {
  if (status == nullptr) return true;
  // The message is copied before the status that owns it is freed.
  error = kv_status_message(status);
  kv_status_free(status);
  return false;
}

bool cToolBuild::Open(const std::string& path, const std::vector<uint32_t>& bits, uint32_t nodeSize,
                      kv_options* options, bool showProgress, std::string& error) {
  // Has to precede the new progress bar, since a builder still open holds a pointer to the old
  // one.
  Abort();
  // The total is known only once every point is in; the bar shows the count and the rate.
  mProgress = std::make_unique<cProgressBar>(stderr, showProgress, 0, "points written");
  kv_options_set_node_size(options, nodeSize);
  kv_options_set_overwrite(options, 1);  // the file to replace is an empty tree the command checked
  kv_options_set_build_progress(options, ShowBuildProgress, mProgress.get());
  mBits = bits;
  mPoint.clear();
  return Succeeded(kv_builder_open(path.c_str(), static_cast<uint32_t>(bits.size()), bits.data(), options, &mBuilder),
                   error);
}

bool cToolBuild::Add(const tPoint& point, int32_t value, std::string& error) {
  mPoint.clear();
  AppendPointBytes(point, mBits, mPoint);
  return Succeeded(kv_builder_add_bytes(mBuilder, mPoint.data(), value), error);
}

bool cToolBuild::Finish(std::string& error) {
  const bool built = Succeeded(kv_builder_finish(mBuilder), error);
  // Cleared after a failure too, so the destructor's Abort does not hand over the finished builder
  // again.
  mBuilder = nullptr;
  if (mProgress != nullptr) mProgress->Finish();
  return built;
}

void cToolBuild::Abort() {
  kv_builder_abort(mBuilder);
  mBuilder = nullptr;
}

void ShowBuildProgress(void* context, kv_build_phase phase, uint64_t done, uint64_t) {
  // The API's total is ignored and `done` is passed in both places; other phases leave the bar
  // untouched.
  if (phase == KV_BUILD_WRITING) static_cast<cProgressBar*>(context)->Update(done, done);
}
