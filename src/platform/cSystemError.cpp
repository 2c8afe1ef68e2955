/*
 * One thread-local integer holds the code: a later Record overwrites it, Clear zeroes it.
 */
#include "platform/cSystemError.h"

namespace {
thread_local int gLast = 0;
}  // namespace

void cSystemError::Record(int code) { gLast = code; }

int cSystemError::Last() { return gLast; }

void cSystemError::Clear() { gLast = 0; }
