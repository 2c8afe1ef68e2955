// The bulk build family of the index API: a packed tree file from many points at once, from arrays or
// from points handed over one batch after another. Handle translation only; no exception leaves here.
#include <memory>
#include <vector>

#include "api/cBuild.h"
#include "api/cIndexOptions.h"
#include "kelvara_index.h"

// Owns the build, so deleting the handle destroys it too. A handle reaches the host only after
// Started succeeded, which is why the calls below use mBuild after testing just the handle.
struct kv_builder {
  std::unique_ptr<cBuild> mBuild;
};

namespace {

// The defaults are static because a reference to them is returned and must outlive this call.
const cIndexOptions& OptionsOf(const kv_options* options) {
  static const cIndexOptions defaults;
  return options != nullptr ? *options : defaults;
}

// Gives a cStatus, so that it serves inside a Guarded body as it is and outside one through
// Release().
cStatus NullArgument(const char* name) { return cStatus(KV_INVALID_ARGUMENT, std::string(name) + ": null"); }

cStatus Started(const char* path, uint32_t dimension, const uint32_t* bits, const kv_options* options,
                std::unique_ptr<cBuild>& build) {
  if (path == nullptr) return NullArgument("path");
  // With dimension 0 a null `bits` passes: the range is then empty, and cBuild::Open receives an
  // empty vector.
  if (bits == nullptr && dimension != 0) return NullArgument("bits");
  return cBuild::Open(path, std::vector<uint32_t>(bits, bits + dimension), OptionsOf(options), build);
}

// Opens, adds and finishes in one call. The first failure is what the host gets, and Finish runs
// only when both earlier steps succeeded. The local pointer destroys the build on every way out.
kv_status* Built(const char* path, uint32_t dimension, const uint32_t* bits, size_t count, const cPointArray& points,
                 const int32_t* values, const kv_options* options) {
  return Guarded([&] {
    std::unique_ptr<cBuild> build;
    cStatus status = Started(path, dimension, bits, options, build);
    size_t added = 0;
    if (status.IsOk()) status = build->Add(count, points, values, added);
    return status.IsOk() ? build->Finish() : status;
  });
}

kv_status* Added(kv_builder* builder, size_t count, const cPointArray& points, const int32_t* values) {
  if (builder == nullptr) return NullArgument("builder").Release();
  return Guarded([&] {
    size_t added = 0;
    return builder->mBuild->Add(count, points, values, added);
  });
}

}  // namespace

extern "C" {

KV_API void kv_options_set_fill(kv_options* options, double fill) {
  if (options != nullptr) options->mFill = fill;
}

KV_API void kv_options_set_sort_memory(kv_options* options, uint64_t bytes) {
  if (options != nullptr) options->mSortMemory = bytes;
}

KV_API void kv_options_set_build_threads(kv_options* options, uint32_t threads) {
  if (options != nullptr) options->mBuildThreads = threads;
}

// Callback and context are replaced together, so a new callback is not paired with an earlier
// context. The context is kept as a bare pointer: the host must keep it alive while a build may
// still report through it.
KV_API void kv_options_set_build_progress(kv_options* options, kv_build_progress progress, void* context) {
  if (options == nullptr) return;
  options->mProgress = progress;
  options->mProgressContext = context;
}

KV_API kv_status* kv_build(const char* path, uint32_t dimension, const uint32_t* bits, size_t count,
                           const uint64_t* points, const int32_t* values, const kv_options* options) {
  return Built(path, dimension, bits, count, cPointArray::Words(points), values, options);
}

KV_API kv_status* kv_build_bytes(const char* path, uint32_t dimension, const uint32_t* bits, size_t count,
                                 const uint8_t* points, const int32_t* values, const kv_options* options) {
  return Built(path, dimension, bits, count, cPointArray::Bytes(points), values, options);
}

KV_API kv_status* kv_builder_open(const char* path, uint32_t dimension, const uint32_t* bits,
                                  const kv_options* options, kv_builder** builder) {
  if (builder == nullptr) return NullArgument("builder").Release();
  *builder = nullptr;
  return Guarded([&] {
    // `made` owns the handle until Started succeeds. On a failure or an exception it is freed
    // here, and the host's pointer stays null.
    std::unique_ptr<kv_builder> made(new kv_builder);
    const cStatus status = Started(path, dimension, bits, options, made->mBuild);
    if (status.IsOk()) *builder = made.release();
    return status;
  });
}

// A single point is a batch of one. `&value` points to this call's own parameter, so it is valid
// only until Added returns.
KV_API kv_status* kv_builder_add(kv_builder* builder, const uint64_t* point, int32_t value) {
  return Added(builder, 1, cPointArray::Words(point), &value);
}

KV_API kv_status* kv_builder_add_bytes(kv_builder* builder, const uint8_t* point, int32_t value) {
  return Added(builder, 1, cPointArray::Bytes(point), &value);
}

KV_API kv_status* kv_builder_add_batch(kv_builder* builder, size_t count, const uint64_t* points,
                                       const int32_t* values) {
  return Added(builder, count, cPointArray::Words(points), values);
}

KV_API kv_status* kv_builder_add_batch_bytes(kv_builder* builder, size_t count, const uint8_t* points,
                                             const int32_t* values) {
  return Added(builder, count, cPointArray::Bytes(points), values);
}

// A null builder counts as 0, the same answer as for a builder without points.
KV_API uint64_t kv_builder_count(const kv_builder* builder) {
  return builder != nullptr ? builder->mBuild->GetCount() : 0;
}

// Ends the handle whether Finish succeeds or fails, so the host must neither use nor abort it
// afterwards. The status is taken before the delete, because Finish needs the build alive.
KV_API kv_status* kv_builder_finish(kv_builder* builder) {
  if (builder == nullptr) return NullArgument("builder").Release();
  kv_status* status = Guarded([&] { return builder->mBuild->Finish(); });
  delete builder;
  return status;
}

// Drops the build without calling Finish. Null is allowed, since deleting a null pointer does
// nothing.
KV_API void kv_builder_abort(kv_builder* builder) { delete builder; }

KV_API kv_status* kv_rebuild(const char* path, const kv_options* options, uint64_t* points) {
  uint64_t rebuilt = 0;
  kv_status* status = path == nullptr ? NullArgument("path").Release()
                                      : Guarded([&] { return cBuild::Rebuild(path, OptionsOf(options), rebuilt); });
  // A null status means success. After a failure the host reads 0, even if Rebuild had already
  // written a count.
  if (points != nullptr) *points = status == nullptr ? rebuilt : 0;
  return status;
}

}  // extern "C"
