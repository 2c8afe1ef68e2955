// Every bound this library puts on what a header may describe, in one place: the header validator refuses
// a header beyond them, and the pools, the file reader and the insertion rely on them. Kept beside the
// header so that every layer from the header up sees them; the public header documents the same figures.
#pragma once

#include <cstdint>

#include "kelvara.h"
#include "stream/cCharStream.h"

class cLimits {
 public:
  static const uint32_t MAX_AREA_SIZE = cCharStream::CAPACITY;  // header area and node slot: one transfer each
  static const uint32_t MAX_BIT_SIZE = 1024;
  static const uint32_t MAX_COUNTERS = 64;  // query counters (averaged and plain together) and query timers
  static const int32_t MAX_HEIGHT = 63;     // the query keeps one room of links per level, 64 in all
  static const uint32_t MIN_INNER_ITEM_CAPACITY = 2;  // a split of three entries gives two and one
  static constexpr uint64_t MAX_TREE_MEMORY = 512ull << 20;    // pools and query result buffer
  static constexpr uint64_t MAX_CACHE_MEMORY = 2048ull << 20;  // node cache
};

static_assert(cLimits::MAX_TREE_MEMORY == KELVARA_MAX_TREE_MEMORY, "the documented tree memory limit");
static_assert(cLimits::MAX_CACHE_MEMORY == KELVARA_MAX_CACHE_MEMORY, "the documented cache memory limit");
static_assert(cLimits::MAX_AREA_SIZE == KELVARA_MAX_HEADER_AREA_SIZE, "the documented header area limit");
static_assert(cLimits::MAX_AREA_SIZE == KELVARA_MAX_NODE_SIZE, "the documented node size limit");
static_assert(cLimits::MAX_BIT_SIZE == KELVARA_MAX_BIT_SIZE, "the documented bit size limit");
static_assert(cLimits::MIN_INNER_ITEM_CAPACITY == KELVARA_MIN_INNER_ITEM_CAPACITY, "the documented inner capacity bound");
