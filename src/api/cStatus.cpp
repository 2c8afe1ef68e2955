/*
 * Gives a cStatus its C form: null for success, otherwise a heap copy that the host reads through
 * the accessors and gives back to kv_status_free.
 */
#include "api/cStatus.h"

#include <new>

#include "platform/cSystemError.h"

struct kv_status {
  kv_code mCode;
  std::string mMessage;
  int mSystemError;
};

namespace {
kv_status gNoMemory{KV_NO_MEMORY, "out of memory", 0};
}  // namespace

kv_status* cStatus::Release() const {
  if (IsOk()) return nullptr;
  try {
    // Both the allocation and the copy of the message can run out of memory; either ends in the
    // shared status, which needs no allocation.
    return new kv_status{mCode, mMessage, mSystemError};
  } catch (const std::bad_alloc&) {
    return NoMemory();
  }
}

cStatus cStatus::ExistingFile(const std::string& path) {
  return cStatus(KV_INVALID_ARGUMENT, path + ": the file exists (the overwrite option replaces it)",
                 cSystemError::ExistingFileCode());
}

kv_status* cStatus::NoMemory() { return &gNoMemory; }

extern "C" {

KV_API kv_code kv_status_code(const kv_status* status) { return status != nullptr ? status->mCode : KV_OK; }

KV_API const char* kv_status_message(const kv_status* status) {
  return status != nullptr ? status->mMessage.c_str() : "OK";
}

KV_API int kv_status_system_error(const kv_status* status) {
  return status != nullptr ? status->mSystemError : 0;
}

KV_API void kv_status_free(kv_status* status) {
  // The shared status is not on the heap and must not be deleted; null, meaning success, is
  // harmless to delete.
  if (status != &gNoMemory) delete status;
}

}  // extern "C"
