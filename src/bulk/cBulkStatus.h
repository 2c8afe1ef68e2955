// The outcome of a bulk build: the first failure, with its kind and a message that names what failed and,
// for a file, the system's reason and code. Later failures do not replace the first.
#pragma once

#include <string>

class cBulkStatus {
 public:
  enum eCode { OK, INVALID_ARGUMENT, IO_ERROR, BUSY, NO_MEMORY };

  bool IsOk() const { return mCode == OK; }
  eCode GetCode() const { return mCode; }
  const std::string& GetMessage() const { return mMessage; }
  // The platform's code of the failed system call; 0 when none failed.
  int GetSystemError() const { return mSystemError; }

  // Records the failure unless one is recorded already; false, for returning it.
  bool Fail(eCode code, const std::string& message, int systemError = 0) {
    if (mCode == OK) {
      mCode = code;
      mMessage = message;
      mSystemError = systemError;
    }
    return false;
  }
  // An I/O failure on `path` with the platform's error code `error`.
  bool FailFile(const std::string& what, const std::string& path, int error);

 private:
  eCode mCode = OK;
  std::string mMessage;
  int mSystemError = 0;
};
