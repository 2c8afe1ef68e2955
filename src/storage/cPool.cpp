/*
 * Two levels of heap arrays hold the buffers, and a null pointer at either level marks what is not
 * allocated yet.
 */
#include "storage/cPool.h"

cPool::cPool() : mGroups() {}

cPool::~cPool() {
  for (uint32_t group = 0; group < GROUP_COUNT; group++) {
    if (mGroups[group] == nullptr) continue;
    for (uint32_t order = 0; order < BUFFERS_PER_GROUP; order++) delete[] mGroups[group][order];
    delete[] mGroups[group];
  }
}

bool cPool::InitBuffers() {
  for (uint32_t group = 0; group < GROUP_COUNT; group++) {
    // The trailing () nulls the new pointers, so a call repeated after a failed allocation fills
    // only the gaps.
    if (mGroups[group] == nullptr) mGroups[group] = new uint8_t*[BUFFERS_PER_GROUP]();
    for (uint32_t order = 0; order < BUFFERS_PER_GROUP; order++) {
      if (mGroups[group][order] == nullptr) mGroups[group][order] = new uint8_t[BufferSize(group)]();
    }
  }
  return true;
}
