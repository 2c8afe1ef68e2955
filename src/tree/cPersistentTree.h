// A tree object and everything its file needs: the header copy, the file stream, the header-area buffer,
// the node cache, the pools, the result buffer and the query statistics. Create, Open, Flush and Close
// manage the file; the algorithms reach nodes only through the cache. A header on disk never refers to nodes
// that are not on disk, and a failed write or sync stops all further writes to the file. Every completed
// Create, Flush and Close is a commit: the rollback journal brings a file back to the last one after a crash.
// A tree that shares its file (ShareFile) follows the lock protocol of journal/cFileLocks.h: read-only, it
// reads beside one writer and rereads the file at the first query after a commit (BeginRead); read-write, it is that
// writer, which keeps evicted nodes in a spill file and writes the tree file only inside its commits.
#pragma once

#include <cstdint>
#include <string>

#include "journal/cFileLocks.h"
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
  static const int32_t ERROR_JOURNAL = 4;  // the file was left mid-change, and its journal is missing or unusable

  // What the last commit (Create, Flush, Close) left on disk.
  enum eCommitOutcome {
    COMMITTED,       // the new state is durable: an open finds it
    NOT_COMMITTED,   // the file still holds the previous commit
    COMMIT_UNKNOWN,  // the header write or its sync failed: an open finds either commit, and only it can tell
  };

  cPersistentTree(const cPersistentTree&) = delete;
  cPersistentTree& operator=(const cPersistentTree&) = delete;
  ~cPersistentTree();

  // Writes back and detaches any attached file, then creates (or, with `replace`, truncates) `fileName`
  // with an empty tree, durably. Without `replace` an existing file fails the create in the same step that
  // would make it (ERROR_OPEN, cSystemError::IsExisting) and stays as it is. Nothing is touched when the
  // header or the cache geometry is unusable.
  bool Create(const char* fileName, uint32_t rows, int32_t nodesPerRow, bool replace = true);
  // Writes back and detaches any attached file, then attaches an existing tree file as of its last commit:
  // a read-write open rolls a hot journal back first (ERROR_OPEN when that cannot be done), a read-only one
  // reads through it and changes no file; a file left mid-change without a journal it can use is refused
  // (ERROR_JOURNAL). The tree's header takes the stored one only when that passes every check; otherwise it
  // keeps the header it had. GetJournalNote tells what was found beside the file.
  bool Open(const char* fileName, bool readOnly, uint32_t rows, int32_t nodesPerRow);
  // The next Create or Open shares the file by the lock protocol; every wait for a lock ends after
  // `busyTimeout` milliseconds. A create holds the file alone until its first commit is durable.
  void ShareFile(uint32_t busyTimeout) {
    mSharesFile = true;
    mBusyTimeout = busyTimeout;
  }
  // The next Open of a read-only tree copies its cache misses from a view of up to `bytes` of the file,
  // made anew whenever the tree reads the file anew (BeginRead); 0, the default, reads through calls. Only
  // for a file whose length changes only in the commits BeginRead notices, or never.
  void MapFile(uint64_t bytes) { mMapBytes = bytes; }
  // A query of a read-only tree that shares its file begins under the shared lock its index holds (a
  // journal/cReadLease.h), `counter` the commit counter read under that lock: after a commit since the tree
  // last read the file, it drops its cache and reads the file anew. False (the query must not run) when the
  // file could not be read anew: the reason is the system's error, the error code and the journal note.
  // True at once for any other tree.
  bool BeginRead(uint64_t counter);
  // The commit counter the tree last read the file at (0 for a tree that does not share its file).
  uint64_t GetSeenCounter() const { return mSeenCounter; }
  // The last commit was refused because readers held the file past the busy timeout; nothing was written.
  bool WasBusy() const { return mWasBusy; }
  // Dirty nodes, then the header area, each made durable. True without a file or on a read-only tree;
  // false when the tree is damaged or a write or sync failed.
  bool Flush();
  // As Flush (the header records without the area's padding), then detaches the file, damaged or not.
  bool Close();
  // Detaches the file without a commit and writes nothing more to it: rolling back the journal left beside
  // it brings the committed slots and header back (slots appended since need no journal, and lie behind
  // the last node the header counts).
  void CloseUncommitted();

  cRTreeHeader* GetHeader() { return mTreeHeader; }
  // Bytes of the file the cache misses copy from a view of (see MapFile); 0 when none is made.
  uint64_t GetMappedBytes() const { return mCache.GetMappedBytes(); }
  // From now on no timer runs, whatever the header's switches say, while the counters count on: for a host
  // that reads no timer. Held in memory only, through every later Create and Open; the file keeps its switches.
  void HoldTimers() { mTreeHeader->mTimersHeld = true; }
  cCacheStatistics& GetCacheStatistics() { return mCache.GetStatistics(); }
  cQueryStatistics* GetQueryStatistics() { return mQueryStatistics; }
  int32_t GetErrorCode() const { return mErrorCode; }
  // What the last Open found beside the file and did with it (a rollback, a journal set aside, the reason
  // of a refusal); empty when there was nothing.
  const std::string& GetJournalNote() const { return mJournalNote; }
  eCommitOutcome GetCommitOutcome() const { return mCommitOutcome; }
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
  std::string mJournalNote;       // see GetJournalNote
  eCommitOutcome mCommitOutcome;  // of the last commit
  cFileLocks mLocks;              // of a tree that shares its file, while it is open
  bool mSharesFile = false;       // see ShareFile
  uint32_t mBusyTimeout = 0;      // milliseconds
  uint64_t mMapBytes = 0;         // see MapFile
  bool mWasBusy = false;          // see WasBusy
  uint64_t mSeenCounter = 0;      // the commit counter when a reader last read the file
  std::string mFileName;          // of the last Open, with its cache geometry
  uint32_t mRows = 0;
  int32_t mNodesPerRow = 0;

 private:
  // The file of the last Open as of its last commit, with the stream, the header and a cache of its own;
  // `keepSpace` keeps the tree's space descriptor, which other threads' points may use meanwhile.
  bool Attach(bool keepSpace);
  // As Close, but the locks stay.
  bool CloseFile();
  // Sizes the pools, the query statistics and the result buffer for mTreeHeader.
  void InitFromHeader();
  // Reads the stored header area of `stream`, checks it and, only when it passes, makes it the tree's header.
  // Answers the error code of the open.
  int32_t AdoptStoredHeader(cStream* stream, uint32_t rows, int32_t nodesPerRow, bool keepSpace);
  // The journal takes the file's state as committed, with the header area as mCharStream holds it.
  void AttachJournal(const char* fileName);
  // Bytes of the assembled header area that a commit writes: with `wholeArea` the padding too.
  uint32_t HeaderBytes(bool wholeArea) const;
  // The header records, assembled in mCharStream.
  bool AssembleHeader();
  // Dirty nodes, sync, header, sync, then the file cut to its nodes; a failure damages the tree.
  bool Commit(bool wholeArea);
  // Cuts slots behind the last node off the file, durably.
  bool ShrinkFile();
  void Release();
};

// The tree's parameters have one binding, compiled once in cPersistentTree.cpp.
extern template class cPersistentTree<cRTreeItem, cRTreeLeafItem, tInnerNode, cRTreeLeafNode>;
