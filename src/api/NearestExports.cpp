// The nearest-neighbour family of the index API: its options, its queries and the results' distances.
// Handle translation only; no exception leaves here.
#include <new>

#include "api/cGatherResults.h"
#include "api/cNearestChoice.h"
#include "kelvara_index.h"

namespace {

// The four exported queries meet here. A single query is a batch of one, so it too answers with a
// results object and not through a visitor.
kv_status* Nearest(kv_index* index, size_t count, const cPointArray& points, const kv_nearest_options* options,
                   kv_results** results) {
  // The results take the form of the question: points asked in words come back in words, the
  // others in bytes.
  return GatherResults(index, points.mWords != nullptr, results, [&](cIndex& held, cBatchResults& gathered) {
    // Stands in when the host passes no options. It lives in the callback, so it outlasts the
    // query that reads it by reference.
    const kv_nearest_options defaults;
    return held.Nearest(count, points, options != nullptr ? *options : defaults, gathered);
  });
}

}  // namespace

extern "C" {

// Null when there is no memory for the object. The setters ignore a null, so the host has to test
// the result itself or its choices are silently dropped.
KV_API kv_nearest_options* kv_nearest_options_new(void) { return new (std::nothrow) kv_nearest_options(); }

KV_API void kv_nearest_options_free(kv_nearest_options* options) { delete options; }

KV_API void kv_nearest_options_set_count(kv_nearest_options* options, uint64_t k) {
  if (options != nullptr) options->mCount = k;
}

KV_API void kv_nearest_options_set_metric(kv_nearest_options* options, kv_metric metric) {
  // Stored as a plain number without a range test, since a setter has no status through which to
  // refuse it.
  if (options != nullptr) options->mMetric = static_cast<int32_t>(metric);
}

KV_API void kv_nearest_options_set_ties(kv_nearest_options* options, int with_ties) {
  if (options != nullptr) options->mWithTies = with_ties != 0;
}

KV_API void kv_nearest_options_set_max_distance(kv_nearest_options* options, const uint8_t* distance,
                                                size_t length) {
  if (options == nullptr) return;
  try {
    // A null `distance` takes the limit away again, whatever `length` says.
    options->mHasMaxDistance = distance != nullptr;
    // The bytes are copied, so the host's buffer may go after the call. For a null both ends of
    // the range are the same null pointer, which empties the vector.
    options->mMaxDistance.assign(distance, distance != nullptr ? distance + length : distance);
    // Reached only when the copy succeeded, so a later good call clears the mark that an earlier
    // failed one left.
    options->mLostMaxDistance = false;
  } catch (const std::bad_alloc&) {
    options->mLostMaxDistance = true;  // a query would otherwise go without it
  }
}

KV_API kv_status* kv_nearest(kv_index* index, const uint64_t* point, const kv_nearest_options* options,
                             kv_results** results) {
  return Nearest(index, 1, cPointArray::Words(point), options, results);
}

KV_API kv_status* kv_nearest_bytes(kv_index* index, const uint8_t* point, const kv_nearest_options* options,
                                   kv_results** results) {
  return Nearest(index, 1, cPointArray::Bytes(point), options, results);
}

KV_API kv_status* kv_nearest_batch(kv_index* index, size_t count, const uint64_t* points,
                                   const kv_nearest_options* options, kv_results** results) {
  return Nearest(index, count, cPointArray::Words(points), options, results);
}

KV_API kv_status* kv_nearest_batch_bytes(kv_index* index, size_t count, const uint8_t* points,
                                         const kv_nearest_options* options, kv_results** results) {
  return Nearest(index, count, cPointArray::Bytes(points), options, results);
}

KV_API uint32_t kv_results_distance_bytes(const kv_results* results) {
  // Also 0 for the results of box queries, which carry no distances.
  return results != nullptr ? results->GetDistanceBytes() : 0;
}

KV_API const uint8_t* kv_results_distances(const kv_results* results) {
  // Distances lie back to back in the order of the values: at 8 bytes each, that of result 3
  // begins at byte 24. The array belongs to the results and goes with them.
  return results != nullptr ? results->GetDistances() : nullptr;
}

}  // extern "C"
