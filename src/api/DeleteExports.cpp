// The delete family of the index API. Handle translation only; no exception leaves here.
#include "api/cIndex.h"
#include "kelvara_index.h"

namespace {

// Runs `remove(index, count)` and hands the count to the host.
template <class Remove>
kv_status* Removed(kv_index* index, uint64_t* removed, Remove remove) {
  // Zeroed ahead of every check, so a refused call, or one that ends in an exception, leaves 0 and
  // not the caller's old value.
  if (removed != nullptr) *removed = 0;
  if (index == nullptr) return cStatus(KV_INVALID_ARGUMENT, "index: null").Release();
  return Guarded([&] {
    uint64_t count = 0;
    const cStatus status = remove(*reinterpret_cast<cIndex*>(index), count);
    // Written whatever the status, so a delete that fails partway still hands over the count it
    // reached.
    if (removed != nullptr) *removed = count;
    return status;
  });
}

kv_status* PointDeleted(kv_index* index, const cPointArray& point, int32_t value, uint64_t* removed) {
  // Tested before Removed runs, so with both the point and the index null the status names the
  // point. Removed is not reached on this path, which is why the count has to be zeroed here as
  // well.
  if (point.IsNull()) {
    if (removed != nullptr) *removed = 0;
    return cStatus(KV_INVALID_ARGUMENT, "point: null").Release();
  }
  return Removed(index, removed, [&](cIndex& made, uint64_t& count) { return made.Delete(point, value, count); });
}

// Unlike a single point, the corners are passed on without a null test here, so DeleteBox decides
// what a null corner means.
kv_status* BoxDeleted(kv_index* index, const cPointArray& low, const cPointArray& high, uint64_t* removed) {
  return Removed(index, removed, [&](cIndex& made, uint64_t& count) { return made.DeleteBox(low, high, count); });
}

}  // namespace

extern "C" {

KV_API kv_status* kv_delete(kv_index* index, const uint64_t* point, int32_t value, uint64_t* removed) {
  return PointDeleted(index, cPointArray::Words(point), value, removed);
}

KV_API kv_status* kv_delete_bytes(kv_index* index, const uint8_t* point, int32_t value, uint64_t* removed) {
  return PointDeleted(index, cPointArray::Bytes(point), value, removed);
}

KV_API kv_status* kv_delete_box(kv_index* index, const uint64_t* low, const uint64_t* high, uint64_t* removed) {
  return BoxDeleted(index, cPointArray::Words(low), cPointArray::Words(high), removed);
}

KV_API kv_status* kv_delete_box_bytes(kv_index* index, const uint8_t* low, const uint8_t* high, uint64_t* removed) {
  return BoxDeleted(index, cPointArray::Bytes(low), cPointArray::Bytes(high), removed);
}

}  // extern "C"
