// The bounds of an index's points, in either point form. Handle translation only; no exception leaves here.
#include <algorithm>
#include <vector>

#include "api/cIndex.h"
#include "kelvara_index.h"

namespace {

// Runs the bounds into records; `give(codec, low, high)` hands them to the host in its form.
template <class Give>
kv_status* Bounded(kv_index* index, bool inWords, bool hasCorners, int* empty, Give give) {
  // Set before the argument checks, so a call they reject still reports an empty result.
  if (empty != nullptr) *empty = 1;
  if (index == nullptr) return cStatus(KV_INVALID_ARGUMENT, "index: null").Release();
  if (!hasCorners) return cStatus(KV_INVALID_ARGUMENT, "low or high corner: null").Release();
  return Guarded([&] {
    cIndex& held = *reinterpret_cast<cIndex*>(index);
    const cPointCodec& codec = held.GetCodec();
    // Only the word form needs the codec's consent; the byte form copies records as they are.
    if (inWords) {
      const cStatus form = codec.CheckWordForm();
      if (!form.IsOk()) return form;
    }
    // The corners are gathered here first, so the host's arrays stay untouched unless Bounds
    // succeeds and finds points.
    std::vector<uint8_t> low(codec.GetPointBytes()), high(codec.GetPointBytes());
    bool none = true;
    const cStatus status = held.Bounds(low.data(), high.data(), none);
    if (status.IsOk() && !none) give(codec, low.data(), high.data());
    if (empty != nullptr) *empty = none ? 1 : 0;
    return status;
  });
}

}  // namespace

extern "C" {

KV_API kv_status* kv_bounds(kv_index* index, uint64_t* low, uint64_t* high, int* empty) {
  // Both corners shrink to one flag because Bounded does not know their type. The lambda runs only
  // after that flag is checked, so it writes to low and high without testing them.
  return Bounded(index, true, low != nullptr && high != nullptr, empty,
                 [&](const cPointCodec& codec, const uint8_t* lowRecord, const uint8_t* highRecord) {
                   codec.ToWords(lowRecord, low);
                   codec.ToWords(highRecord, high);
                 });
}

KV_API kv_status* kv_bounds_bytes(kv_index* index, uint8_t* low, uint8_t* high, int* empty) {
  return Bounded(index, false, low != nullptr && high != nullptr, empty,
                 [&](const cPointCodec& codec, const uint8_t* lowRecord, const uint8_t* highRecord) {
                   // Each host array must have room for GetPointBytes() bytes, as no length is
                   // passed in to check against.
                   std::copy(lowRecord, lowRecord + codec.GetPointBytes(), low);
                   std::copy(highRecord, highRecord + codec.GetPointBytes(), high);
                 });
}

}  // extern "C"
