// The object behind a kv_index: one tree file, its trees, and what the C calls need around it: the space's
// point codec and the first failure met in the file, after which the index takes no more changes. Calls
// run one at a time under the index's lock, except the queries of a read-only index, which run at once on
// trees of their own borrowed from the lending. A visitor runs inside a query's call on its thread, and
// calls into the index from there are refused. Every index shares its file by the lock protocol
// (journal/cFileLocks.h): a read-only one beside one writer, each query inside the index's lease of the
// shared lock (journal/cReadLease.h). Other threads read the first tree's header only for the space, which
// never changes.
//
// Every operation's call is made of the same pieces, here and in the operations beside this file in
// src/api (each a cIndex member of its own file, declared below with the others):
//   return Serialised("delete", [&] {
//     cStatus status = MayChange("delete");  // read-only, or refused after an earlier failure
//     if (status.IsOk()) status = ReadBoxes(count, lows, highs, corners);  // or CheckPoints + ToTuple
//     if (!status.IsOk()) return status;
//     ... the tree's own call ...
//     return done ? cStatus() : FileFailure("delete", mTree->GetDamage());
//   });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/cBatchResults.h"
#include "api/cBatchSpread.h"
#include "api/cBoxSink.h"
#include "api/cCornerList.h"
#include "api/cNearestChoice.h"
#include "api/cIndexOptions.h"
#include "api/cPointArray.h"
#include "api/cPointCodec.h"
#include "api/cStatus.h"
#include "api/cTreeLending.h"
#include "journal/cReadLease.h"
#include "kelvara_index.h"
#include "platform/cSystemError.h"
#include "tree/cRTree.h"

class cIndex {
 public:
  cIndex(const cIndex&) = delete;
  cIndex& operator=(const cIndex&) = delete;
  ~cIndex();  // closes the file unless Close did

  // A new tree file of the space `bits` (one width per dimension), committed, held read-write.
  static cStatus Create(const std::string& path, const std::vector<uint32_t>& bits, const cIndexOptions& options,
                        std::unique_ptr<cIndex>& index);
  // The header a new tree file of the space `bits` takes, with `nodeSize` bytes a node (0: the size of the
  // default inner capacity), as the f_ functions' hosts size it; an invalid argument for an unusable space
  // or node size. Shared by create and the bulk build, so that both make the same nodes.
  static cStatus NewHeader(const std::vector<uint32_t>& bits, uint32_t nodeSize, cRTreeHeader& header);
  // An existing tree file, its space and node size as stored.
  static cStatus Open(const std::string& path, const cIndexOptions& options, std::unique_ptr<cIndex>& index);

  // Commits unless read-only and closes the file; the index is then only to be destroyed.
  cStatus Close();
  // Closes without committing and rolls the file back to its last commit (cIndexRollback.cpp); the index
  // is then only to be destroyed.
  cStatus Rollback();
  cStatus Flush();
  // Stores `count` points with their values in order, after checking every point; `inserted` counts them.
  cStatus Insert(size_t count, const cPointArray& points, const int32_t* values, size_t& inserted);
  // Removes every copy of the point carrying `value` (Delete), or every point of the box (DeleteBox);
  // `removed` counts them.
  cStatus Delete(const cPointArray& point, int32_t value, uint64_t& removed);
  cStatus DeleteBox(const cPointArray& low, const cPointArray& high, uint64_t& removed);
  // The boxes from lows[b] to highs[b] for b below `count`, each up to `limit` results (0: no limit), into
  // `sink`, after checking every box. A box that met damage makes the status, the first such box's.
  cStatus Query(size_t count, const cPointArray& lows, const cPointArray& highs, uint64_t limit, cBoxSink& sink);
  // As Query into `results`; on a read-only index spread over the batch threads (cBatchSpread).
  cStatus QueryBatch(size_t count, const cPointArray& lows, const cPointArray& highs, uint64_t limit,
                     cBatchResults& results);
  // The nearest neighbours of `count` points into `results`, one box of it per point, after checking every
  // point (cIndexNearest.cpp); on a read-only index spread over the batch threads. A point that met damage
  // makes the status, the first such point's.
  cStatus Nearest(size_t count, const cPointArray& points, const kv_nearest_options& options,
                  cBatchResults& results);

  // The smallest box holding every point, its corners as records (point-bytes bytes each) into `low` and
  // `high`; `empty` tells a tree without points, which leaves them alone (cIndexBounds.cpp).
  cStatus Bounds(uint8_t* low, uint8_t* high, bool& empty);

  // Walks the whole tree with the tree checker: KV_CORRUPTION listing what it found, one a line.
  cStatus Check();
  // Hands the nodes down to `levels` levels from the root (0: all) to `visitor`, as a query runs
  // (cIndexWalk.cpp); the problems the walk passed by make the status.
  cStatus Walk(uint32_t levels, bool withPoints, kv_node_visitor visitor, void* context);
  // A node cache count of the box queries since the open, over every tree of the index (cIndexWalk.cpp);
  // `counter` is a kv_cache_counter, 0 for any other number.
  uint64_t GetCacheCount(int32_t counter);

  const cPointCodec& GetCodec() const { return mCodec; }
  const std::string& GetPath() const { return mPath; }
  bool IsReadOnly() const { return mReadOnly; }
  uint32_t GetNodeSize() const { return mNodeSize; }
  uint32_t GetInnerCapacity() const { return mInnerCapacity; }
  uint32_t GetLeafCapacity() const { return mLeafCapacity; }
  uint64_t GetCount();
  uint32_t GetHeight();
  uint64_t GetInnerNodeCount() { return HeaderCount(&cTreeHeader::mInnerNodeCount); }
  uint64_t GetLeafNodeCount() { return HeaderCount(&cTreeHeader::mLeafNodeCount); }
  uint64_t GetInnerEntryCount() { return HeaderCount(&cTreeHeader::mInnerItemCount); }
  // What the open found beside the file and did with it (a journal rolled back, read through or set aside);
  // empty when there was nothing.
  const std::string& GetJournalNote() const { return mJournalNote; }
  // The tree itself, for the tool's walks and reports, which the C API does not offer: `body` (taking the
  // tree, answering a cStatus) runs as a query does, on a read-only index holding the shared lock.
  template <class Body>
  cStatus WithTree(const char* doing, Body body) {
    return Shared(doing, body);
  }
  // The first tree, for reports outside a query (its figures may be a commit behind on a read-only index).
  cRTree& GetTree() { return *mTree; }

 private:
  cIndex(const std::string& path, std::unique_ptr<cRTree> tree, bool readOnly, uint32_t threads,
         cTreeLending::cOpener opener);

  // A figure `read` takes from the tree's header, read as a query reads it (on a read-only index, of the
  // last commit); inside a visitor of this index, of the tree its query runs on.
  uint64_t ReadHeader(const std::function<uint64_t(const cRTreeHeader&)>& read);
  uint64_t HeaderCount(uint32_t cTreeHeader::*count) {
    return ReadHeader([count](const cRTreeHeader& header) { return header.*count; });
  }
  // The index and the tree of the query running on this thread, innermost.
  struct cQueryOn {
    const cIndex* mIndex;
    cRTree* mTree;
  };
  static thread_local cQueryOn tQueryOn;
  // Refuses `doing` when this thread runs a visitor of this index; success otherwise.
  cStatus RefuseInVisit(const char* doing) const;

  // Runs `body` (answering a cStatus) under the lock, unless called from inside a visitor; afterwards notes
  // the first failure that damaged the tree.
  template <class Body>
  cStatus Serialised(const char* doing, Body body);
  // Runs the query `body` (taking the tree, answering a cStatus): on a read-only index at once with other
  // queries, on a tree borrowed for it and holding the shared lock of the file; else as Serialised does.
  template <class Body>
  cStatus Shared(const char* doing, Body body);
  // Runs the batch's queries at positions `from` up to `to` of `order` on `tree` into `part`; an empty
  // `order` is the queries' own.
  using cBatchRun = std::function<cStatus(cRTree& tree, const std::vector<size_t>& order, size_t from, size_t to,
                                          cBatchResults& part)>;
  // Runs the `count` queries of a batch into `results`: on `tree` alone, or on a read-only index spread over
  // the batch threads. They run along `order` (cLocalityOrder; empty: in their own order, as a single query
  // does), and their results are put back in the queries' order. A batch that failed runs again in the
  // queries' order, so that its status names the first query that failed, as one thread going through them
  // finds it.
  cStatus Spread(cRTree& tree, size_t count, const std::vector<size_t>& order, cBatchResults& results,
                 const cBatchRun& run);
  // Checks the `count` boxes into corners (ReadBoxes), then answers `run(tree, corners)`, run as a query is.
  template <class Run>
  cStatus Boxes(size_t count, const cPointArray& lows, const cPointArray& highs, Run run);
  // The boxes at positions `from` up to `to` of `order` (empty: the boxes' own) of the checked `corners` (as
  // ReadBoxes makes them) on `tree` into `sink`.
  cStatus VisitBoxes(cRTree& tree, const cCornerList& corners, const std::vector<size_t>& order, size_t from, size_t to,
                     uint64_t limit, cBoxSink& sink) const;
  // Why a query of a read-only index could not begin on `tree`: a writer's commit outlasted the busy
  // timeout, or the file could not be read anew after a commit.
  cStatus ReadRefusal(const char* doing, cRTree& tree) const;
  // A change refused on a read-only index or after an earlier failure; success when it may go ahead.
  cStatus MayChange(const char* doing) const;
  // The failure of `doing` in the file: an I/O error with the system's text when a file call failed during
  // the call, else corruption; `found` is what the walk or the cache found, and where.
  cStatus FileFailure(const char* doing, const std::string& found) const;
  // The status of a commit (`doing`: flush or close) the tree reported failed: success when it was durable
  // before the failure, KV_COMMIT_UNKNOWN when the file may hold either state, else the file's failure.
  cStatus CommitFailure(const char* doing) const;
  // Checks the `count` points of `points` in order, calling `each(i)` after point i passed; a refusal names
  // the point ("point 3", or "point" alone for one) and comes before `each` met any later point.
  template <class Each>
  cStatus CheckPoints(size_t count, const cPointArray& points, Each each) const;
  // The `count` points of `points` as records (point-bytes bytes each, back to back), every one checked as
  // CheckPoints checks it.
  cStatus EncodePoints(size_t count, const cPointArray& points, std::vector<uint8_t>& records) const;
  // A checked record of EncodePoints as a point of the tree's space.
  void ToTuple(const uint8_t* record, cTuple& tuple) const;
  // Checked point `order` of `points` as a point of the tree's space.
  void ToTuple(const cPointArray& points, size_t order, cTuple& tuple) const;
  // The `count` boxes as corners of the tree's space, corners[2b] low and corners[2b + 1] high, every one
  // checked and ordered.
  cStatus ReadBoxes(size_t count, const cPointArray& lows, const cPointArray& highs, cCornerList& corners) const;
  // Whether point `order` of `points` fits the space; `what()` names it in a refusal: only a refusal pays
  // for the name.
  template <class Name>
  cStatus Check(const cPointArray& points, size_t order, Name what) const;

  std::recursive_mutex mLock;
  std::string mPath;
  cTreeLending mTrees;  // one tree on a read-write index
  std::unique_ptr<cReadLease> mLease;  // the shared lock of a read-only index beside a writer
  cRTree* mTree;        // the first of mTrees, for calls that run alone
  const cRTreeHeader& mHeader;  // the first tree's
  uint32_t mNodeSize;
  uint32_t mInnerCapacity;
  uint32_t mLeafCapacity;
  cPointCodec mCodec;
  bool mReadOnly;
  size_t mBatchThreads;  // a batch's threads at most; 1 on a read-write index
  cStatus mFailure;  // the first failure that damaged the tree
  std::string mJournalNote;  // see GetJournalNote
};

template <class Body>
cStatus cIndex::Serialised(const char* doing, Body body) {
  const cStatus refused = RefuseInVisit(doing);
  if (!refused.IsOk()) return refused;
  std::lock_guard<std::recursive_mutex> hold(mLock);
  cSystemError::Clear();
  const cStatus status = body();
  if (!mReadOnly && mFailure.IsOk() && mTree->IsDamaged()) {  // a read-only index changes nothing to refuse
    mFailure = status.IsOk() ? FileFailure(doing, mTree->GetDamage()) : status;
  }
  return status;
}

template <class Body>
cStatus cIndex::Shared(const char* doing, Body body) {
  if (!mReadOnly) return Serialised(doing, [&] { return body(*mTree); });
  const cStatus refused = RefuseInVisit(doing);
  if (!refused.IsOk()) return refused;
  const cTreeLending::cLoan tree(mTrees);
  if (!tree) return cStatus(KV_INVALID_ARGUMENT, mPath + ": " + doing + ": the index is closed");
  cSystemError::Clear();
  const cReadLease::cQuery inside(mLease.get(), tree.GetOrder());
  if (!inside.IsInside() || !(*tree).BeginRead(inside.GetCounter())) return ReadRefusal(doing, *tree);
  const cQueryOn outer = tQueryOn;
  tQueryOn = {this, &*tree};
  const cStatus status = body(*tree);
  tQueryOn = outer;
  return status;
}

template <class Name>
cStatus cIndex::Check(const cPointArray& points, size_t order, Name what) const {
  if (points.mWords != nullptr) {
    if (!mCodec.HasWordForm()) return mCodec.CheckWordForm();
    const uint64_t* words = points.mWords + order * mCodec.GetDimension();
    if (mCodec.FindOverflow(words) == cPointCodec::NO_DIMENSION) return cStatus();
    return mCodec.CheckWords(words, what());
  }
  const uint8_t* point = points.mBytes + order * mCodec.GetPointBytes();
  if (mCodec.CheckBytes(point, std::string()).IsOk()) return cStatus();
  return mCodec.CheckBytes(point, what());
}

template <class Each>
cStatus cIndex::CheckPoints(size_t count, const cPointArray& points, Each each) const {
  if (count != 0 && points.IsNull()) return cStatus(KV_INVALID_ARGUMENT, "points: null");
  for (size_t i = 0; i < count; i++) {
    const cStatus status =
        Check(points, i, [&] { return count == 1 ? std::string("point") : "point " + std::to_string(i); });
    if (!status.IsOk()) return status;
    each(i);
  }
  return cStatus();
}
