// A tree object and everything its file needs: the header copy, the file stream, the header-area buffer,
// the node cache, the pools, the result buffer and the query statistics. Create, Open, Flush and Close
// manage the file; the algorithms reach nodes only through the cache. A header on disk never refers to nodes
// that are not on disk, and a failed write or sync stops all further writes to the file. Every completed
// Create, Flush and Close is a commit: the rollback journal brings a file back to the last one after a crash.
#pragma once

#include <cstdint>
#include <string>

#include "journal/cJournal.h"
#include "record/cQueryResult.h"
#include "header/cRTreeHeader.h"
#include "storage/cRTreePool.h"
#include "storage/cTreeCache.h"
#include "storage/cTreePool.h"
#include "measure/cQueryStatistics.h"
#include "stream/cCharStream.h"
#include "stream/cStream.h"

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
class cPersistentTree {
 public:
  // Outcomes of the last Create or Open.
  static const int32_t ERROR_NONE = 0;
  static const int32_t ERROR_HEADER = 1;  // the stored header area is unreadable or not a usable tree
  static const int32_t ERROR_OPEN = 2;    // the file could not be opened, created or committed
  static const int32_t ERROR_CACHE = 3;   // the cache geometry has no slots or needs too much memory

  cPersistentTree(const cPersistentTree&) = delete;
  cPersistentTree& operator=(const cPersistentTree&) = delete;
  ~cPersistentTree();

  // Writes back and detaches any attached file, then creates (or truncates) `fileName` with an empty tree,
  // durably. Nothing is touched when the header or the cache geometry is unusable.
  bool Create(const char* fileName, uint32_t rows, int32_t nodesPerRow);
  // Writes back and detaches any attached file, then attaches an existing tree file, rolled back to its last
  // commit first when a hot journal lies beside it (ERROR_OPEN when that cannot be done). The tree's header
  // takes the stored one only when that passes every check; otherwise it keeps the header it had.
  bool Open(const char* fileName, bool readOnly, uint32_t rows, int32_t nodesPerRow);
  // Dirty nodes, then the header area, each made durable. True without a file or on a read-only tree;
  // false when the tree is damaged or a write or sync failed.
  bool Flush();
  // As Flush (the header records without the area's padding), then detaches the file, damaged or not.
  bool Close();

  cRTreeHeader* GetHeader() { return mTreeHeader; }
  cCacheStatistics& GetCacheStatistics() { return mCache.GetStatistics(); }
  cQueryStatistics* GetQueryStatistics() { return mQueryStatistics; }
  int32_t GetErrorCode() const { return mErrorCode; }
  bool IsReadOnly() const { return mReadOnly; }
  // A file is attached after a successful Create or Open.
  bool HasFile() const { return mStream != nullptr; }
  bool IsDamaged() const { return mIsDamaged || mCache.IsDamaged(); }
  // What the cache first found damaged, and where; empty when it found nothing (a failed commit, say).
  const std::string& GetDamage() const { return mCache.GetDamage(); }

 protected:
  // Takes a copy of `header`, which must pass the header validation.
  explicit cPersistentTree(const cRTreeHeader& header);

  // From now on nothing more is written to the attached file.
  void MarkDamaged();
  // The counts and indices of a tree without nodes.
  void ResetCounts();
  // The root and the first leaf of a new tree, handed to the cache, after ResetCounts.
  void StartEmptyTree();

  cStream* mStream;
  cCharStream mCharStream;
  int32_t mErrorCode;
  bool mReadOnly;
  cRTreeHeader* mTreeHeader;
  cJournal mJournal;  // of a file open read-write; the cache saves committed slots in it
  cTreeCache mCache;
  cTreePool* mTreePool;
  cRTreePool* mValuePool;
  cQueryResult mQueryResult;
  cQueryStatistics* mQueryStatistics;
  bool mIsDamaged;  // a header write or sync failed, or an algorithm found the tree inconsistent
  bool mIsSized;    // the pools, statistics and result buffer are sized for mTreeHeader

 private:
  // Sizes the pools, the query statistics and the result buffer for mTreeHeader.
  void InitFromHeader();
  // Reads the stored header area of `stream`, checks it and, only when it passes, makes it the tree's header.
  // Answers the error code of the open.
  int32_t AdoptStoredHeader(cStream* stream, uint32_t rows, int32_t nodesPerRow);
  // The journal takes the file's state as committed, with the header area as mCharStream holds it.
  void AttachJournal(const char* fileName);
  // Bytes of the assembled header area that WriteHeader writes.
  uint32_t HeaderBytes(bool wholeArea) const;
  // The header records at offset 0; with `wholeArea` the padding of the header area too.
  bool WriteHeader(bool wholeArea);
  // Dirty nodes, sync, header, sync, then the file cut to its nodes; a failure damages the tree.
  bool Commit(bool wholeArea);
  // Cuts slots behind the last node off the file, durably.
  bool ShrinkFile();
  void Release();
};

// The tree's parameters have one binding, compiled once in cPersistentTree.cpp.
extern template class cPersistentTree<cRTreeItem, cRTreeLeafItem, tInnerNode, cRTreeLeafNode>;
