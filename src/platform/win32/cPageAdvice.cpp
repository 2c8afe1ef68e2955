#include "platform/cPageAdvice.h"

// Large pages on Windows need a privilege and memory allocated for them from the start: no hint applies.
void cPageAdvice::PreferLargePages(void*, size_t) {}
