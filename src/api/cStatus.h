// A call's outcome inside the index API: a kv_code and a message naming what failed and where. kv_status is
// its form at the C boundary, owned by the host.
#pragma once

#include <string>

#include "kelvara_index.h"

class cStatus {
 public:
  cStatus() = default;  // success
  cStatus(kv_code code, std::string message) : mCode(code), mMessage(std::move(message)) {}

  bool IsOk() const { return mCode == KV_OK; }
  kv_code GetCode() const { return mCode; }
  const std::string& GetMessage() const { return mMessage; }

  // The status for the host: null for success. When memory for it runs out, the shared no-memory status,
  // which kv_status_free leaves alone.
  kv_status* Release() const;
  // The shared no-memory status.
  static kv_status* NoMemory();

 private:
  kv_code mCode = KV_OK;
  std::string mMessage;
};

// Runs `body`, which answers a cStatus, and hands its status over the C boundary; no exception crosses it.
template <class Body>
kv_status* Guarded(Body body) {
  try {
    return body().Release();
  } catch (const std::bad_alloc&) {
    return cStatus::NoMemory();
  } catch (const std::exception& failure) {
    return cStatus(KV_IO_ERROR, failure.what()).Release();
  }
}
