// A tree object and everything its file needs: the header copy, the file stream, the header-area buffer,
// the node cache, the pools, the result buffer and the query statistics. Create, Open, Flush and Close
// manage the file; the algorithms reach nodes only through the cache.
#pragma once

#include <cstdint>

#include "cQueryResult.h"
#include "cRTreeHeader.h"
#include "cRTreePool.h"
#include "cTreeCache.h"
#include "cTreePool.h"
#include "measure/cQueryStatistics.h"
#include "stream/cCharStream.h"
#include "stream/cStream.h"

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
class cPersistentTree {
 public:
  // Outcomes of the last Create or Open.
  static const int32_t ERROR_NONE = 0;
  static const int32_t ERROR_HEADER = 1;  // the stored header area is unreadable or not a usable tree
  static const int32_t ERROR_OPEN = 2;    // the file could not be opened

  cPersistentTree(const cPersistentTree&) = delete;
  cPersistentTree& operator=(const cPersistentTree&) = delete;
  ~cPersistentTree();

  bool Create(const char* fileName, uint32_t rows, int32_t nodesPerRow);
  bool Open(const char* fileName, bool readOnly, uint32_t rows, int32_t nodesPerRow);
  // False when the tree is damaged or a write or sync failed.
  bool Flush();
  bool Close();

  cRTreeHeader* GetHeader() { return mTreeHeader; }
  cCacheStatistics& GetCacheStatistics() { return mCache.GetStatistics(); }
  cQueryStatistics* GetQueryStatistics() { return mQueryStatistics; }
  int32_t GetErrorCode() const { return mErrorCode; }
  bool IsReadOnly() const { return mReadOnly; }
  // A file is attached after a successful Create or Open.
  bool HasFile() const;
  bool IsDamaged() const;

 protected:
  // Takes a copy of `header`, which must pass the header validation.
  explicit cPersistentTree(const cRTreeHeader& header);

  cStream* mStream;
  cCharStream mCharStream;
  int32_t mErrorCode;
  bool mReadOnly;
  cRTreeHeader* mTreeHeader;
  cTreeCache mCache;
  cTreePool* mTreePool;
  cRTreePool* mValuePool;
  cQueryResult mQueryResult;
  cQueryStatistics* mQueryStatistics;
};
