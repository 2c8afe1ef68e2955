// A call's outcome inside the index API: a kv_code, a message naming what failed and where, and the system's
// code of the failing call behind it (0 when none). kv_status is its form at the C boundary, owned by the host.
#pragma once

#include <string>

#include "kelvara_index.h"

class cStatus {
 public:
  cStatus() = default;  // success
  cStatus(kv_code code, std::string message, int systemError = 0)
      : mCode(code), mMessage(std::move(message)), mSystemError(systemError) {}

  bool IsOk() const { return mCode == KV_OK; }
  kv_code GetCode() const { return mCode; }
  const std::string& GetMessage() const { return mMessage; }
  int GetSystemError() const { return mSystemError; }

  // The refusal to create or build over `path`, which exists, without the overwrite option: an invalid
  // argument carrying the system's code for an existing file, as an exclusive create meets it.
  static cStatus ExistingFile(const std::string& path);

  // The status for the host: null for success. When memory for it runs out, the shared no-memory status,
  // which kv_status_free leaves alone.
  kv_status* Release() const;
  // The shared no-memory status.
  static kv_status* NoMemory();

 private:
  kv_code mCode = KV_OK;
  std::string mMessage;
  int mSystemError = 0;  // errno, or the Win32 code, of the system call that failed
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
