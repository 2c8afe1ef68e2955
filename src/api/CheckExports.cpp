// The check family of the index API. Handle translation only; no exception leaves here.
#include "api/cIndex.h"
#include "kelvara_index.h"

extern "C" {

KV_API kv_status* kv_check(kv_index* index) {
  if (index == nullptr) return cStatus(KV_INVALID_ARGUMENT, "index: null").Release();
  return Guarded([&] { return reinterpret_cast<cIndex*>(index)->Check(); });
}

}  // extern "C"
