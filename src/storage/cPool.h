// Preallocated scratch buffers outside the node cache and the tree pool: four groups of two buffers.
#pragma once

#include <cstdint>

#include "common/cAssert.h"

class cRTreeHeader;

class cPool {
 public:
  static const uint32_t GROUP_COUNT = 4;
  static const uint32_t BUFFERS_PER_GROUP = 2;

  cPool();
  cPool(const cPool&) = delete;
  cPool& operator=(const cPool&) = delete;
  virtual ~cPool();

  // Allocates the missing groups and buffers; existing ones keep their contents.
  bool InitBuffers();
  // Prepares what the derived pool needs for `header`; called right after InitBuffers.
  virtual bool Init(const cRTreeHeader* header) = 0;
  // Valid after InitBuffers.
  uint8_t* GetBuffer(uint32_t group, uint32_t order) {
    KELVARA_ASSERT(group < GROUP_COUNT && order < BUFFERS_PER_GROUP, "group < GROUP_COUNT && order < BUFFERS_PER_GROUP",
                   "cPool");
    return mGroups[group][order];
  }
  static uint32_t BufferSize(uint32_t group) { return group == 0 ? 256 : 1024; }

 private:
  uint8_t** mGroups[GROUP_COUNT];
};
