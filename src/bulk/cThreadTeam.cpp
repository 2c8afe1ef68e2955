/*
 * A requested size of 0 becomes the hardware's thread count, or 1 where that is unknown.
 */
#include "bulk/cThreadTeam.h"

cThreadTeam::cThreadTeam(uint32_t threads) : mSize(threads) {
  if (mSize == 0) mSize = std::max(1u, std::thread::hardware_concurrency());
}
