// The options family of the index API: a plain object of choices, read by create and open.
#include <new>

#include "api/cIndexOptions.h"
#include "kelvara_index.h"

extern "C" {

// Null when there is no memory. The object is the host's and is released with kv_options_free.
KV_API kv_options* kv_options_new(void) { return new (std::nothrow) kv_options(); }

KV_API void kv_options_free(kv_options* options) { delete options; }

KV_API void kv_options_set_node_size(kv_options* options, uint32_t bytes) {
  // This setter and those below only store: a null object is ignored, and no value is tested here.
  if (options != nullptr) options->mNodeSize = bytes;
}

KV_API void kv_options_set_cache_bytes(kv_options* options, uint64_t bytes) {
  if (options != nullptr) options->mCacheBytes = bytes;
}

KV_API void kv_options_set_cache_rows(kv_options* options, uint32_t rows, int32_t nodes_per_row) {
  if (options == nullptr) return;
  // The two numbers are set together, so a call always replaces both.
  options->mCacheRows = rows;
  options->mNodesPerRow = nodes_per_row;
}

KV_API void kv_options_set_overwrite(kv_options* options, int overwrite) {
  // Any nonzero int counts as true, as in the other switches here.
  if (options != nullptr) options->mOverwrite = overwrite != 0;
}

KV_API void kv_options_set_read_only(kv_options* options, int read_only) {
  if (options != nullptr) options->mReadOnly = read_only != 0;
}

KV_API void kv_options_set_batch_threads(kv_options* options, uint32_t threads) {
  if (options != nullptr) options->mBatchThreads = threads;
}

KV_API void kv_options_set_readers_only(kv_options* options, int readers_only) {
  if (options != nullptr) options->mReadersOnly = readers_only != 0;
}

KV_API void kv_options_set_read_lease(kv_options* options, uint32_t microseconds) {
  // Kept in microseconds, while the busy timeout below is in milliseconds: 2000 here is 2 ms, but
  // 2000 there is 2 s.
  if (options != nullptr) options->mReadLease = microseconds;
}

KV_API void kv_options_set_map_bytes(kv_options* options, uint64_t bytes) {
  if (options != nullptr) options->mMapBytes = bytes;
}

KV_API void kv_options_set_busy_timeout(kv_options* options, uint32_t milliseconds) {
  if (options != nullptr) options->mBusyTimeout = milliseconds;
}

}  // extern "C"
