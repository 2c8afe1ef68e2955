#include "storage/cRTreePool.h"

// The R-tree keeps nothing header-dependent here: the buffers are sized for any header.
bool cRTreePool::Init(const cRTreeHeader*) { return true; }
