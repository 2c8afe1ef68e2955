// What a host chose for an index it creates or opens; kv_options is this at the C boundary.
#pragma once

#include <cstdint>

#include "bulk/cBulkOptions.h"
#include "kelvara_index.h"

struct cIndexOptions {
  static constexpr uint64_t DEFAULT_CACHE_BYTES = 16ull << 20;
  static const int32_t NODES_PER_ROW = 4;  // of a cache derived from its byte budget
  static const uint32_t DEFAULT_BUSY_TIMEOUT = 5000;  // milliseconds
  static const uint32_t DEFAULT_READ_LEASE = 1000;    // microseconds

  uint32_t mNodeSize = 0;  // create: 0 sizes the node for the default inner capacity
  uint64_t mCacheBytes = DEFAULT_CACHE_BYTES;
  uint32_t mCacheRows = 0;       // 0: rows come from mCacheBytes
  int32_t mNodesPerRow = NODES_PER_ROW;  // with mCacheRows
  bool mOverwrite = false;
  bool mReadOnly = false;
  uint32_t mBatchThreads = 0;  // open read-only: threads of a batch; 0: one per hardware thread
  uint32_t mBusyTimeout = DEFAULT_BUSY_TIMEOUT;  // milliseconds a reader or the writer waits for the other
  bool mReadersOnly = false;  // open read-only keeping writers out: queries take no lock
  uint32_t mReadLease = DEFAULT_READ_LEASE;  // open read-only: microseconds the shared lock outlasts a query
  uint64_t mMapBytes = 0;  // open read-only: bytes of the file the cache misses copy from a view of
  bool mAlone = false;  // open read-write holding the file alone, no reader beside (a rebuild replaces it)
  double mFill = 1.0;                                           // build: of each leaf
  uint64_t mSortMemory = cBulkOptions::DEFAULT_MEMORY_BUDGET;  // build: the sort's memory
  uint32_t mBuildThreads = 0;                                   // build: 0 for one per hardware thread
  kv_build_progress mProgress = nullptr;                        // build: told how far it went
  void* mProgressContext = nullptr;                             // build: handed to mProgress

  // The cache rows for nodes of `nodeSize` bytes: the geometry given, or rows of NODES_PER_ROW nodes of each
  // kind that the byte budget holds (besides each kind's root slot), at least one.
  void CacheGeometry(uint32_t nodeSize, uint32_t& rows, int32_t& nodesPerRow) const;
};

struct kv_options : cIndexOptions {};
