// The index family of the index API: create, open, close, flush, the space and layout, and inserts.
// Handle translation only; no exception leaves here.
#include <memory>
#include <vector>

#include "api/cIndex.h"
#include "api/cIndexOptions.h"
#include "kelvara_index.h"

namespace {

// The handle is the address of the cIndex itself under an opaque type, so there is no table to
// look it up in; Made does the opposite cast.
cIndex* AsIndex(kv_index* index) { return reinterpret_cast<cIndex*>(index); }
const cIndex* AsIndex(const kv_index* index) { return reinterpret_cast<const cIndex*>(index); }

// Null options stand for the defaults. These are built once, on the first call, and live until the
// program ends, so the reference stays valid for as long as a caller needs it.
const cIndexOptions& OptionsOf(const kv_options* options) {
  static const cIndexOptions defaults;
  return options != nullptr ? *options : defaults;
}

cStatus NullArgument(const char* name) { return cStatus(KV_INVALID_ARGUMENT, std::string(name) + ": null"); }

// Hands a new index to the host, or null.
template <class Make>
kv_status* Made(kv_index** index, Make make) {
  if (index == nullptr) return NullArgument("index").Release();
  *index = nullptr;
  // The new index stays in a unique_ptr until `make` has returned. An exception from `make`
  // therefore frees it, and the host keeps the null written above. Whatever the status, the host
  // gets exactly what `make` left in `made`.
  return Guarded([&] {
    std::unique_ptr<cIndex> made;
    const cStatus status = make(made);
    *index = reinterpret_cast<kv_index*>(made.release());
    return status;
  });
}

kv_status* Inserted(kv_index* index, size_t count, const cPointArray& points, const int32_t* values,
                    size_t* inserted) {
  // Both this early zero and the late write below are needed: the first covers refusals and
  // exceptions, the second reports how far Insert came, also when its status is a failure.
  if (inserted != nullptr) *inserted = 0;
  if (index == nullptr) return NullArgument("index").Release();
  return Guarded([&] {
    size_t done = 0;
    const cStatus status = AsIndex(index)->Insert(count, points, values, done);
    if (inserted != nullptr) *inserted = done;
    return status;
  });
}

// Runs the last call `close` of an index and releases it, unless it was refused from inside a visitor.
template <class Close>
kv_status* Closed(kv_index* index, Close close) {
  // A null index is no error here, unlike in kv_flush and the inserts: there is nothing to close,
  // so the answer is a null status.
  if (index == nullptr) return nullptr;
  kv_status* status = Guarded([&] { return close(*AsIndex(index)); });
  // Every other code frees the index, failures included, so the host must not use the handle again
  // after a close or rollback that failed for another reason. With KV_INVALID_ARGUMENT the handle
  // stays valid and still has to be closed.
  if (kv_status_code(status) != KV_INVALID_ARGUMENT) delete AsIndex(index);
  return status;
}

}  // namespace

extern "C" {

KV_API kv_status* kv_create(const char* path, uint32_t dimension, const uint32_t* bits, const kv_options* options,
                            kv_index** index) {
  return Made(index, [&](std::unique_ptr<cIndex>& made) {
    // The arguments are tested inside the callback, so by now Made has set the host's handle to
    // null and a refusal cannot leave a stale one there.
    if (path == nullptr) return NullArgument("path");
    // A null `bits` with dimension 0 passes and gives an empty list of widths, so it is Create
    // that judges a space without dimensions.
    if (bits == nullptr && dimension != 0) return NullArgument("bits");
    // Reads exactly `dimension` entries, for dimension 3 bits[0] to bits[2], so the host's array
    // must be at least that long.
    const std::vector<uint32_t> widths(bits, bits + dimension);
    return cIndex::Create(path, widths, OptionsOf(options), made);
  });
}

KV_API kv_status* kv_open(const char* path, const kv_options* options, kv_index** index) {
  return Made(index, [&](std::unique_ptr<cIndex>& made) {
    if (path == nullptr) return NullArgument("path");
    return cIndex::Open(path, OptionsOf(options), made);
  });
}

KV_API kv_status* kv_close(kv_index* index) {
  return Closed(index, [](cIndex& open) { return open.Close(); });
}

KV_API kv_status* kv_rollback(kv_index* index) {
  return Closed(index, [](cIndex& open) { return open.Rollback(); });
}

KV_API kv_status* kv_flush(kv_index* index) {
  if (index == nullptr) return NullArgument("index").Release();
  return Guarded([&] { return AsIndex(index)->Flush(); });
}

KV_API uint32_t kv_dimension(const kv_index* index) {
  // The getters have no status to return, so a null index answers 0.
  return index != nullptr ? AsIndex(index)->GetCodec().GetDimension() : 0;
}

KV_API uint32_t kv_bits(const kv_index* index, uint32_t dimension) {
  return index != nullptr ? AsIndex(index)->GetCodec().GetBits(dimension) : 0;
}

KV_API uint32_t kv_point_bytes(const kv_index* index) {
  return index != nullptr ? AsIndex(index)->GetCodec().GetPointBytes() : 0;
}

KV_API uint32_t kv_node_size(const kv_index* index) { return index != nullptr ? AsIndex(index)->GetNodeSize() : 0; }

KV_API uint32_t kv_inner_capacity(const kv_index* index) {
  return index != nullptr ? AsIndex(index)->GetInnerCapacity() : 0;
}

KV_API uint32_t kv_leaf_capacity(const kv_index* index) {
  return index != nullptr ? AsIndex(index)->GetLeafCapacity() : 0;
}

KV_API uint64_t kv_count(const kv_index* index) {
  // The cast lets GetCount run as a non-const call, so the const handle is no promise that the
  // index object stays untouched.
  return index != nullptr ? const_cast<cIndex*>(AsIndex(index))->GetCount() : 0;
}

KV_API uint32_t kv_height(const kv_index* index) {
  return index != nullptr ? const_cast<cIndex*>(AsIndex(index))->GetHeight() : 0;
}

KV_API int kv_is_read_only(const kv_index* index) { return index != nullptr && AsIndex(index)->IsReadOnly() ? 1 : 0; }

KV_API const char* kv_journal_note(const kv_index* index) {
  // The text is borrowed from the index: the host must not free it, nor read it after the index is
  // closed.
  return index != nullptr ? AsIndex(index)->GetJournalNote().c_str() : "";
}

KV_API kv_status* kv_insert(kv_index* index, const uint64_t* point, int32_t value) {
  if (point == nullptr) return NullArgument("point").Release();
  // A single insert is a batch of one. The address of the parameter `value` serves as the array of
  // values and is good until the call returns.
  return Inserted(index, 1, cPointArray::Words(point), &value, nullptr);
}

KV_API kv_status* kv_insert_bytes(kv_index* index, const uint8_t* point, int32_t value) {
  if (point == nullptr) return NullArgument("point").Release();
  return Inserted(index, 1, cPointArray::Bytes(point), &value, nullptr);
}

KV_API kv_status* kv_insert_batch(kv_index* index, size_t count, const uint64_t* points, const int32_t* values,
                                  size_t* inserted) {
  // Unlike the single insert, null arrays are not refused here but reach Insert together with the
  // count.
  return Inserted(index, count, cPointArray::Words(points), values, inserted);
}

KV_API kv_status* kv_insert_batch_bytes(kv_index* index, size_t count, const uint8_t* points,
                                        const int32_t* values, size_t* inserted) {
  return Inserted(index, count, cPointArray::Bytes(points), values, inserted);
}

}  // extern "C"
