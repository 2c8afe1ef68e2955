// The POSIX half of cSystemError: errno values and their strerror texts.
#include "platform/cSystemError.h"

#include <cerrno>
#include <cstring>

namespace {

// strerror_r comes in two forms; both overloads meet the one the C library declares.
[[maybe_unused]] const char* TextOf(int result, const char* buffer) { return result == 0 ? buffer : "Unknown error"; }
[[maybe_unused]] const char* TextOf(const char* result, const char*) { return result; }

}  // namespace

std::string cSystemError::Text(int code) {
  char buffer[256] = {0};
  return TextOf(strerror_r(code, buffer, sizeof buffer), buffer);
}

bool cSystemError::IsHeldElsewhere(int code) { return code == EWOULDBLOCK || code == EAGAIN; }

int cSystemError::HeldElsewhereCode() { return EAGAIN; }

bool cSystemError::IsMissing(int code) { return code == ENOENT; }

int cSystemError::ExistingFileCode() { return EEXIST; }
