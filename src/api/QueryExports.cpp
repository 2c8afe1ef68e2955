// The query family of the index API: visitor queries, batches and their results. Handle translation only;
// no exception leaves here.
#include <memory>

#include "api/cGatherResults.h"
#include "api/cIndex.h"
#include "api/cVisitSink.h"
#include "kelvara_index.h"

namespace {

cIndex* AsIndex(kv_index* index) { return reinterpret_cast<cIndex*>(index); }

// One box through a visitor of either form.
template <class Visitor>
kv_status* Visited(kv_index* index, const cPointArray& low, const cPointArray& high, uint64_t limit,
                   Visitor visitor, void* context, uint64_t* found) {
  // Cleared first, so that a refused query, or one ended by an exception, reports 0.
  if (found != nullptr) *found = 0;
  if (index == nullptr) return cStatus(KV_INVALID_ARGUMENT, "index: null").Release();
  return Guarded([&] {
    // The sink joins the visitor to the index's codec, and its type follows from the visitor's, so
    // one template serves both the word and the byte form. It lives only for this call.
    cVisitSink sink(AsIndex(index)->GetCodec(), visitor, context);
    const cStatus status = AsIndex(index)->Query(1, low, high, limit, sink);
    // Read from the sink after the query whatever the status, so a query that fails midway still
    // reports what the sink had counted.
    if (found != nullptr) *found = sink.GetFound();
    return status;
  });
}

kv_status* Batched(kv_index* index, size_t count, const cPointArray& lows, const cPointArray& highs, uint64_t limit,
                   kv_results** results) {
  // The form of the results is chosen by the low corners alone; the exports below build lows and
  // highs in the same form, which this relies on.
  return GatherResults(index, lows.mWords != nullptr, results, [&](cIndex& held, cBatchResults& gathered) {
    return held.QueryBatch(count, lows, highs, limit, gathered);
  });
}

}  // namespace

extern "C" {

KV_API kv_status* kv_query(kv_index* index, const uint64_t* low, const uint64_t* high, uint64_t limit,
                           kv_visitor visitor, void* context, uint64_t* found) {
  return Visited(index, cPointArray::Words(low), cPointArray::Words(high), limit, visitor, context, found);
}

KV_API kv_status* kv_query_bytes(kv_index* index, const uint8_t* low, const uint8_t* high, uint64_t limit,
                                 kv_byte_visitor visitor, void* context, uint64_t* found) {
  return Visited(index, cPointArray::Bytes(low), cPointArray::Bytes(high), limit, visitor, context, found);
}

KV_API kv_status* kv_find(kv_index* index, const uint64_t* point, uint64_t limit, kv_visitor visitor, void* context,
                          uint64_t* found) {
  // A point is looked up as the box whose two corners are that point, which works because a box
  // includes both its corners. The same memory is therefore read as low and as high.
  return Visited(index, cPointArray::Words(point), cPointArray::Words(point), limit, visitor, context, found);
}

KV_API kv_status* kv_find_bytes(kv_index* index, const uint8_t* point, uint64_t limit, kv_byte_visitor visitor,
                                void* context, uint64_t* found) {
  return Visited(index, cPointArray::Bytes(point), cPointArray::Bytes(point), limit, visitor, context, found);
}

KV_API kv_status* kv_query_batch(kv_index* index, size_t box_count, const uint64_t* lows, const uint64_t* highs,
                                 uint64_t limit, kv_results** results) {
  return Batched(index, box_count, cPointArray::Words(lows), cPointArray::Words(highs), limit, results);
}

KV_API kv_status* kv_query_batch_bytes(kv_index* index, size_t box_count, const uint8_t* lows,
                                       const uint8_t* highs, uint64_t limit, kv_results** results) {
  return Batched(index, box_count, cPointArray::Bytes(lows), cPointArray::Bytes(highs), limit, results);
}

KV_API size_t kv_results_box_count(const kv_results* results) {
  // Counts the boxes asked, those without results included.
  return results != nullptr ? results->GetBoxCount() : 0;
}

KV_API const uint64_t* kv_results_offsets(const kv_results* results) {
  // There is one offset more than there are boxes: the results of box b run from offsets[b] up to
  // offsets[b + 1]. With offsets 0, 2, 2, 5 box 0 has two results, box 1 none and box 2 three.
  return results != nullptr ? results->GetOffsets().data() : nullptr;
}

KV_API uint64_t kv_results_count(const kv_results* results) {
  // The total over all boxes, which is also the length of the values array.
  return results != nullptr ? results->GetValues().size() : 0;
}

KV_API const int32_t* kv_results_values(const kv_results* results) {
  // The data pointer of an empty vector may be null or not, so the empty case is tested to give
  // the host a definite null.
  return results != nullptr && !results->GetValues().empty() ? results->GetValues().data() : nullptr;
}

KV_API const uint64_t* kv_results_points(const kv_results* results) {
  // Null as well when the batch was asked in bytes or found nothing. The words of result i begin
  // at i times the dimension.
  return results != nullptr ? results->GetWords() : nullptr;
}

KV_API const uint8_t* kv_results_point_bytes(const kv_results* results) {
  return results != nullptr ? results->GetBytes() : nullptr;
}

// Frees the arrays with the object, so pointers got from the getters above end here. Null is
// allowed and does nothing.
KV_API void kv_results_free(kv_results* results) { delete results; }

}  // extern "C"
