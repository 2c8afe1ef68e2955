// The Windows half of cSystemError: codes of the file API and their system message texts.
#include "platform/cSystemError.h"

#include <windows.h>

std::string cSystemError::Text(int code) {
  char buffer[512] = {0};
  // No arguments are passed, so IGNORE_INSERTS keeps placeholders such as %1 as plain text instead
  // of having them filled in.
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  // System texts usually end in a full stop and a line break; "Access is denied.\r\n" becomes
  // "Access is denied".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  // A length of 0, when no text was found, ends here too.
  return text.empty() ? "system error " + std::to_string(code) : text;
}

bool cSystemError::IsHeldElsewhere(int code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION; }

int cSystemError::HeldElsewhereCode() { return ERROR_LOCK_VIOLATION; }

bool cSystemError::IsMissing(int code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

int cSystemError::ExistingFileCode() { return ERROR_FILE_EXISTS; }
