/*
 * Serves one tree file as an index: creates or opens it, inserts points, commits, and answers box
 * queries and counts. Create and Open check the header and the cache geometry before they build a
 * tree, and make the index once that tree holds the file. Changes run inside Serialised, after
 * MayChange, on the first tree; queries run inside Shared, which passes them the tree to read.
 * Points arrive as words or bytes and are checked before they become tuples. A batch of boxes is
 * visited in a locality order, possibly on several trees, and its results are put back in query
 * order.
 */
#include "api/cIndex.h"

#include <algorithm>
#include <new>
#include <thread>

#include "api/cLocalityOrder.h"
#include "api/cStoredHeader.h"
#include "api/cVisitFrame.h"
#include "journal/cJournalRecovery.h"
#include "platform/cFileMapping.h"
#include "platform/cSystemError.h"
#include "stream/cRecordStream.h"
#include "header/cLimits.h"
#include "validate/cHeaderValidator.h"

namespace {

// Comes to 446, so CheckSpace accepts a space of 446 dimensions and refuses one of 447.
const uint32_t DEFAULT_AREA_DIMENSIONS = (2048 - 264) / 4;  // a new file's header area holds this many

cStatus CheckCache(const cRTreeHeader& header, uint32_t rows, int32_t nodesPerRow) {
  if (cHeaderValidator::ValidateCache(header, rows, nodesPerRow)) return cStatus();
  return cStatus(KV_INVALID_ARGUMENT, "a node cache of " + std::to_string(rows) + " rows of " +
                                          std::to_string(nodesPerRow) + " nodes of " +
                                          std::to_string(header.mNodeSize) +
                                          " bytes has no slots or needs more than the 2 GiB a cache may take");
}

// Why a tree file could not be created or opened: its header does not fit the file, the cache found no
// memory, or the file's open, rollback or first commit failed (in the system, or on a journal that does
// not fit the file).
cStatus Refusal(const std::string& path, const char* doing, int32_t errorCode) {
  // Taken first, before building a message can change the system's last error. Create and Open
  // clear that error before the tree opens its file, so 0 here means the system reported nothing.
  const int code = cSystemError::Last();
  if (errorCode == cRTree::ERROR_HEADER) {
    // The stored header passed its checks before the tree was opened: what fails now is the file's length.
    return cStatus(KV_CORRUPTION, path + ": cut short (the file ends inside the nodes its header counts)");
  }
  if (errorCode == cRTree::ERROR_CACHE) return cStatus(KV_NO_MEMORY, path + ": no memory for the node cache");
  if (cSystemError::IsHeldElsewhere(code)) return cStatus(KV_BUSY, path + ": in use by another index or process", code);
  if (code == 0) return cStatus(KV_CORRUPTION, path + ": cannot " + doing + ": the journal beside it does not fit it");
  return cStatus(KV_IO_ERROR, path + ": cannot " + doing + " (" + cSystemError::Text(code) + ")", code);
}

cStatus CheckSpace(const std::vector<uint32_t>& bits) {
  if (bits.empty() || bits.size() > DEFAULT_AREA_DIMENSIONS) {
    return cStatus(KV_INVALID_ARGUMENT, "dimension " + std::to_string(bits.size()) + ": a space has 1 to " +
                                            std::to_string(DEFAULT_AREA_DIMENSIONS) + " dimensions");
  }
  for (size_t i = 0; i < bits.size(); i++) {
    if (bits[i] < 1 || bits[i] > cLimits::MAX_BIT_SIZE) {
      return cStatus(KV_INVALID_ARGUMENT, "bits of dimension " + std::to_string(i) + ": " + std::to_string(bits[i]) +
                                              " is not from 1 to 1024");
    }
  }
  return cStatus();
}

// Ends each box of a query after `limit` records (0: none), and marks this thread as visiting `index` until
// the query ends.
class cLimitedSink final : public cBoxSink {
 public:
  cLimitedSink(cBoxSink& sink, uint64_t limit, const cIndex& index)
      : mSink(sink), mLimit(limit), mFrame(index) {}
  cLimitedSink(const cLimitedSink&) = delete;
  cLimitedSink& operator=(const cLimitedSink&) = delete;

  void BeginBox(size_t box) override {
    // The count starts anew here, which makes the limit one per box and not one for the whole
    // query.
    mTaken = 0;
    mSink.BeginBox(box);
  }
  bool Add(const uint8_t* record) override {
    mTaken++;
    // The record is handed on before the limit is tested. With a limit of 2 the first record
    // answers true (1 < 2), and the second is still delivered but answers false, which ends the
    // box after exactly two. A false from the wrapped sink ends it as well.
    return mSink.Add(record) && (mLimit == 0 || mTaken < mLimit);
  }

 private:
  cBoxSink& mSink;
  uint64_t mLimit;
  cVisitFrame mFrame;
  uint64_t mTaken = 0;  // records of the current box
};

// A tree for an index: no kv_ call reads a timer, so none runs (the file keeps its measurement switches).
cRTree* TimerlessTree(const cRTreeHeader& header) {
  // Build may answer null, which is passed on: Create and Open report it as KV_NO_MEMORY, and the
  // opener of further trees answers null in turn.
  cRTree* tree = cRTree::Build(header);
  if (tree != nullptr) tree->HoldTimers();
  return tree;
}

// Read-only trees at most for one index: as many as the threads the machine runs at once.
size_t ReadTreeBound() {
  const unsigned threads = std::thread::hardware_concurrency();
  // The standard library answers 0 when it cannot tell the number of threads; one tree is the
  // least an index can work with.
  return threads == 0 ? 1 : threads;
}

}  // namespace

// Members here are built from earlier ones: mTree from mTrees, mHeader from mTree, the capacities
// and the codec from mHeader. C++ initialises in the class's declaration order, so moving a
// declaration there can make one of them read a member not yet set. On a machine of 8 threads a
// read-only index asked for 0 or 20 batch threads gets 8, and one asked for 3 gets 3; a writable
// index gets 1.
cIndex::cIndex(const std::string& path, std::unique_ptr<cRTree> tree, bool readOnly, uint32_t threads,
               cTreeLending::cOpener opener)
    : mPath(path),
      mTrees(std::move(tree), readOnly ? ReadTreeBound() : 1, std::move(opener)),
      mTree(&mTrees.GetFirst()),
      mHeader(*mTree->GetHeader()),
      mNodeSize(mHeader.mNodeSize),
      mInnerCapacity(mHeader.mInnerItemCapacity),
      mLeafCapacity(mHeader.mLeafItemCapacity),
      mCodec(*mHeader.GetSpaceDescriptor()),
      mReadOnly(readOnly),
      // More threads than trees would only wait for one.
      mBatchThreads(!readOnly ? 1 : threads == 0 ? ReadTreeBound() : std::min<size_t>(threads, ReadTreeBound())) {}

cIndex::~cIndex() = default;

cStatus cIndex::NewHeader(const std::vector<uint32_t>& bits, uint32_t nodeSize, cRTreeHeader& header) {
  const cStatus status = CheckSpace(bits);
  if (!status.IsOk()) return status;
  // CheckSpace has refused an empty list, so bits[0] exists. The descriptor starts with that
  // width, and the loop sets the other dimensions from index 1 on.
  header.CreateSpaceDescriptor(static_cast<uint32_t>(bits.size()), static_cast<int32_t>(bits[0]));
  for (size_t i = 1; i < bits.size(); i++) {
    header.GetSpaceDescriptor()->SetBitSize(static_cast<uint32_t>(i), static_cast<int32_t>(bits[i]));
  }
  const uint32_t pointBytes = header.GetSpaceDescriptor()->GetByteSum();
  // An inner item has room for two points, a leaf item for one point and its 4-byte value: points
  // of 8 bytes give items of 16 and 12 bytes. Both sizes are set before the node's size or
  // capacity is worked out from them.
  header.SetNodeItemSize(2 * pointBytes);
  header.SetLeafNodeItemSize(pointBytes + 4);
  // Zero leaves the choice of node size to the header; another value is taken as given, and
  // whether enough items fit is left to the validator below.
  if (nodeSize == 0) {
    header.ComputeNodeSize();
  } else {
    header.SetNodeSize(nodeSize);
    header.ComputeNodeCapacity();
  }
  if (cHeaderValidator::Validate(header)) return cStatus();
  return cStatus(KV_INVALID_ARGUMENT, "node size " + std::to_string(header.mNodeSize) + ": a node must hold at least " +
                                          std::to_string(cLimits::MIN_INNER_ITEM_CAPACITY) +
                                          " inner items and one leaf item of the space and be at most " +
                                          std::to_string(cLimits::MAX_AREA_SIZE) + " bytes");
}

cStatus cIndex::RefuseInVisit(const char* doing) const {
  // The mark belongs to the calling thread and to this index, so a visitor may still call on a
  // different index, and other threads are not refused.
  if (!cVisitFrame::IsVisiting(*this)) return cStatus();
  return cStatus(KV_INVALID_ARGUMENT, mPath + ": " + doing + " called from inside a visitor of this index");
}

cStatus cIndex::Create(const std::string& path, const std::vector<uint32_t>& bits, const cIndexOptions& options,
                       std::unique_ptr<cIndex>& index) {
  if (path.empty()) return cStatus(KV_INVALID_ARGUMENT, "path: empty");
  cRTreeHeader header(0);
  cStatus status = NewHeader(bits, options.mNodeSize, header);
  if (!status.IsOk()) return status;
  uint32_t rows = 0;
  int32_t nodesPerRow = 0;
  // Uses the header's node size, not the option's, because an option of 0 has been replaced by a
  // computed size by now.
  options.CacheGeometry(header.mNodeSize, rows, nodesPerRow);
  status = CheckCache(header, rows, nodesPerRow);
  if (!status.IsOk()) return status;
  std::unique_ptr<cRTree> tree(TimerlessTree(header));
  if (tree == nullptr) return cStatus(KV_NO_MEMORY, path + ": no memory for the tree");
  // Wipes what earlier calls left behind, so that the code looked at after a failed Create belongs
  // to that attempt.
  cSystemError::Clear();
  tree->ShareFile(options.mBusyTimeout);
  // Without the overwrite option the file is made only where none exists, in one step, so that of two
  // creates at once one fails and neither truncates the other's file.
  if (!tree->Create(path.c_str(), rows, nodesPerRow, options.mOverwrite)) {
    if (!options.mOverwrite && cSystemError::Last() == cSystemError::ExistingFileCode()) {
      return cStatus::ExistingFile(path);
    }
    return Refusal(path, "create", tree->GetErrorCode());
  }
  // A new index is writable, so it gets one batch thread and no opener: further trees are for
  // read-only indexes.
  index.reset(new cIndex(path, std::move(tree), false, 1, nullptr));
  return cStatus();
}

cStatus cIndex::Open(const std::string& path, const cIndexOptions& options, std::unique_ptr<cIndex>& index) {
  if (path.empty()) return cStatus(KV_INVALID_ARGUMENT, "path: empty");
  cSystemError::Clear();
  // A read-write open brings the file to its last commit before its header is read, so a torn one of an
  // unfinished commit goes first; a read-only open writes nothing, and the tree reads through the journal.
  // The gate's locks keep a commit of another writer from tearing the stored header under the read.
  std::string note;
  cFileLocks gate;
  // False when the index holds the file alone, or when it is read-only and declared to be among
  // readers only. Such an index goes without the gate, the tree's file sharing and the read lease.
  const bool shares = !options.mAlone && !(options.mReadOnly && options.mReadersOnly);
  const bool gated = shares && gate.Open(path.c_str(), !options.mReadOnly, options.mBusyTimeout);
  if (!options.mReadOnly && !cJournalRecovery::Rollback(path.c_str(), &note, gated ? &gate : nullptr)) {
    // Three causes are told apart by the system error: a lock held elsewhere is busy, another code
    // is an I/O error, and no code at all means the journal itself was refused, with the note
    // saying why if there is one.
    const int code = cSystemError::Last();
    if (cSystemError::IsHeldElsewhere(code)) return cStatus(KV_BUSY, path + ": in use by another index or process", code);
    if (code != 0) {
      return cStatus(KV_IO_ERROR, path + ": cannot roll back to its last commit (" + cSystemError::Text(code) + ")", code);
    }
    return cStatus(KV_CORRUPTION, path + ": " + (note.empty() ? "the journal beside it does not fit the file" : note));
  }
  cRTreeHeader stored;
  if (gated && !gate.LockShared()) return cStatus(KV_BUSY, path + ": a writer's commit outlasted the busy timeout");
  cStatus status = cStoredHeader::Read(path, stored, gated ? cPlatformFile::BESIDE_WRITER : cPlatformFile::BY_ACCESS);
  // Let go before the status is looked at, so that on either outcome the gate is not held past the
  // header read, and the tree opens the file below without it.
  gate.Close();
  if (!status.IsOk()) return status;
  // Must come before the sizes in the header are used: the cache geometry and the tree are built
  // from them, and Refusal relies on these checks when it blames a header error on the file's
  // length.
  const char* problem = cHeaderValidator::FindProblem(stored);
  if (problem == nullptr) problem = cHeaderValidator::FindStoredProblem(stored);
  if (problem != nullptr) return cStatus(KV_CORRUPTION, path + ": damaged header (" + std::string(problem) + ")");
  uint32_t rows = 0;
  int32_t nodesPerRow = 0;
  options.CacheGeometry(stored.mNodeSize, rows, nodesPerRow);
  status = CheckCache(stored, rows, nodesPerRow);
  if (!status.IsOk()) return status;
  std::unique_ptr<cRTree> tree(TimerlessTree(stored));
  if (tree == nullptr) return cStatus(KV_NO_MEMORY, path + ": no memory for the tree");
  // The rollback and the header read may have left a system error although they succeeded; Refusal
  // would take it for the reason the tree failed to open.
  cSystemError::Clear();
  if (shares) tree->ShareFile(options.mBusyTimeout);
  // A writer cuts the file in its commits, which a view of it forbids where views block truncation.
  const uint64_t mapBytes =
      options.mReadOnly && !(shares && cFileMapping::BLOCKS_TRUNCATION) ? options.mMapBytes : 0;
  tree->MapFile(mapBytes);
  if (!tree->Open(path.c_str(), options.mReadOnly, rows, nodesPerRow)) {
    // Answered here and not in Refusal because the tree's note says what is wrong with the
    // journal, which Refusal's general wording does not.
    if (tree->GetErrorCode() == cRTree::ERROR_JOURNAL) return cStatus(KV_CORRUPTION, path + ": " + tree->GetJournalNote());
    return Refusal(path, "open", tree->GetErrorCode());
  }
  // A read-write open may have its note from the rollback above; a read-only open rolled nothing
  // back, so its note can come from the tree alone.
  if (note.empty()) note = tree->GetJournalNote();
  cTreeLending::cOpener opener;
  if (options.mReadOnly) {
    // Each further tree reads the file as the first did: the file lock admits any number of readers.
    const uint32_t busyTimeout = options.mBusyTimeout;
    // Captures by value, since the opener is kept by the index and runs after Open's locals are
    // gone. It has no status to give: a failure is a null tree.
    opener = [path, stored, rows, nodesPerRow, busyTimeout, shares, mapBytes]() -> std::unique_ptr<cRTree> {
      std::unique_ptr<cRTree> another(TimerlessTree(stored));
      if (another == nullptr) return nullptr;
      if (shares) another->ShareFile(busyTimeout);
      another->MapFile(mapBytes);
      if (!another->Open(path.c_str(), true, rows, nodesPerRow)) return nullptr;
      return another;
    };
  }
  std::unique_ptr<cReadLease> lease;
  if (options.mReadOnly && shares) {
    lease.reset(new cReadLease);
    const std::chrono::microseconds length(options.mReadLease);
    if (!lease->Open(path.c_str(), options.mBusyTimeout, length, ReadTreeBound())) {  // a reader per tree
      // ERROR_OPEN is neither the header nor the cache case, so Refusal decides by the system
      // error.
      return Refusal(path, "open", cRTree::ERROR_OPEN);
    }
  }
  // The caller's pointer is set after the last step that can refuse, so a failed open leaves it as
  // it was.
  index.reset(new cIndex(path, std::move(tree), options.mReadOnly, options.mBatchThreads, std::move(opener)));
  index->mLease = std::move(lease);
  index->mJournalNote = note;
  return cStatus();
}

cStatus cIndex::MayChange(const char* doing) const {
  if (mReadOnly) return cStatus(KV_READ_ONLY, mPath + ": " + doing + ": the index is open read-only");
  // Later changes are answered with the code and system error of the kept failure, so a caller
  // that missed the first report still learns the cause.
  if (!mFailure.IsOk()) {
    return cStatus(mFailure.GetCode(), mPath + ": " + doing + " refused after an earlier failure: " +
                                           mFailure.GetMessage(), mFailure.GetSystemError());
  }
  return cStatus();
}

// A system error makes this an I/O failure, with what the tree found in brackets; without one the
// contents are at fault, and the finding itself is the message. The last system error must
// therefore still be that of the failed operation.
cStatus cIndex::FileFailure(const char* doing, const std::string& found) const {
  const int code = cSystemError::Last();
  const std::string start = mPath + ": " + doing + ": ";
  if (code != 0) {
    return cStatus(KV_IO_ERROR, start + cSystemError::Text(code) + (found.empty() ? "" : " (" + found + ")"), code);
  }
  return cStatus(KV_CORRUPTION, start + (found.empty() ? "the tree is inconsistent" : found));
}

cStatus cIndex::CommitFailure(const char* doing) const {
  // Tested before the commit outcome, because a busy file means nothing was committed and a flush
  // may simply be tried again. The text depends on `doing` being exactly "close", as no later
  // commit can follow a close.
  if (mTree->WasBusy()) {
    return cStatus(KV_BUSY, mPath + ": " + doing + ": queries of readers outlasted the busy timeout; nothing was " +
                                (std::string(doing) == "close" ? "committed, and the changes since the last commit are lost"
                                                               : "committed, and the changes wait for the next commit"));
  }
  switch (mTree->GetCommitOutcome()) {
    case cRTree::COMMITTED:
      return cStatus();  // what failed after the commit point stops later changes, which report it
    // Kept apart from a plain I/O error: the caller can assume neither the old state nor the new
    // one until the file is opened again.
    case cRTree::COMMIT_UNKNOWN: {
      const cStatus failure = FileFailure(doing, mTree->GetDamage());
      return cStatus(KV_COMMIT_UNKNOWN, mPath + ": " + doing + ": commit state unknown, reopen to learn it (" +
                                            failure.GetMessage() + ")", failure.GetSystemError());
    }
    case cRTree::NOT_COMMITTED:
      break;
  }
  return FileFailure(doing, mTree->GetDamage());
}

cStatus cIndex::Close() {
  return Serialised("close", [&] {
    // Asked before the trees are closed but answered after, so that an index with an earlier
    // failure still lets go of its trees and lease. That failure then outranks the result of the
    // close.
    const cStatus earlier = MayChange("close");
    const bool closed = mTrees.Close();
    if (mLease != nullptr) mLease->Close();
    if (mReadOnly) return cStatus();  // nothing to commit; what a read met, its call reported
    if (!earlier.IsOk()) return earlier;
    return closed ? cStatus() : CommitFailure("close");
  });
}

cStatus cIndex::Flush() {
  return Serialised("flush", [&] {
    // A read-only index has nothing to commit, so flushing it succeeds; asking MayChange first
    // would answer KV_READ_ONLY.
    if (mReadOnly) return cStatus();
    cStatus status = MayChange("flush");
    if (status.IsOk() && !mTree->Flush()) status = CommitFailure("flush");
    return status;
  });
}

cStatus cIndex::ReadRefusal(const char* doing, cRTree& tree) const {
  const int code = cSystemError::Last();
  const std::string start = mPath + ": " + doing + ": ";
  if (cSystemError::IsHeldElsewhere(code)) return cStatus(KV_BUSY, start + "a writer's commit outlasted the busy timeout");
  if (code != 0) return cStatus(KV_IO_ERROR, start + "cannot read the file anew after a commit (" + cSystemError::Text(code) + ")");
  const std::string& note = tree.GetJournalNote();
  return cStatus(KV_CORRUPTION, start + "cannot read the file anew after a commit" + (note.empty() ? "" : " (" + note + ")"));
}

// Names the index and the tree the calling thread's query runs on, for ReadHeader when a visitor
// asks for a count. Being per thread, it keeps queries on different threads apart.
thread_local cIndex::cQueryOn cIndex::tQueryOn = {nullptr, nullptr};

// 0 when the last commit cannot be read.
uint64_t cIndex::ReadHeader(const std::function<uint64_t(const cRTreeHeader&)>& read) {
  // The refusal serves as a test here: a count asked from inside a visitor is answered, but
  // without entering Shared a second time. It is read from the header of the tree the query runs
  // on, so it agrees with the records being visited; if the thread's entry names another index,
  // mHeader is used.
  if (!RefuseInVisit("count").IsOk()) {
    std::lock_guard<std::recursive_mutex> hold(mLock);
    return read(tQueryOn.mIndex == this ? *tQueryOn.mTree->GetHeader() : mHeader);
  }
  uint64_t value = 0;
  Shared("count", [&](cRTree& tree) {
    value = read(*tree.GetHeader());
    return cStatus();
  });
  return value;
}

uint64_t cIndex::GetCount() { return HeaderCount(&cTreeHeader::mLeafItemCount); }

uint32_t cIndex::GetHeight() {
  return static_cast<uint32_t>(ReadHeader([](const cRTreeHeader& header) { return header.mHeight; }));
}

cStatus cIndex::EncodePoints(size_t count, const cPointArray& points, std::vector<uint8_t>& records) const {
  const uint32_t bytes = mCodec.GetPointBytes();
  // Sized before the checks because the callback writes straight into it, point by point: with
  // points of 12 bytes, point 3 fills bytes 36 to 47. Null points get no space.
  records.resize(points.IsNull() ? 0 : count * bytes);
  return CheckPoints(count, points, [&](size_t i) {
    uint8_t* record = records.data() + i * bytes;
    if (points.mWords != nullptr) {
      mCodec.ToBytes(points.mWords + i * mCodec.GetDimension(), record);
    } else {
      std::copy(points.mBytes + i * bytes, points.mBytes + (i + 1) * bytes, record);
    }
  });
}

// Words go straight into the tuple's words; bytes are read as the record they are.
void cIndex::ToTuple(const cPointArray& points, size_t order, cTuple& tuple) const {
  if (points.mWords != nullptr) {
    mCodec.ToTuple(points.mWords + order * mCodec.GetDimension(), tuple);
  } else {
    ToTuple(points.mBytes + order * mCodec.GetPointBytes(), tuple);
  }
}

void cIndex::ToTuple(const uint8_t* record, cTuple& tuple) const {
  const uint32_t bytes = mCodec.GetPointBytes();
  // The stream takes a mutable pointer, hence the cast; the record is read through it and not
  // changed.
  cRecordStream stream(const_cast<uint8_t*>(record), bytes, bytes);
  tuple.ReadFrom(stream);
}

cStatus cIndex::ReadBoxes(size_t count, const cPointArray& lows, const cPointArray& highs, cCornerList& corners) const {
  // Null corners are accepted when there are no boxes.
  if (count != 0 && (lows.IsNull() || highs.IsNull())) {
    return cStatus(KV_INVALID_ARGUMENT, std::string(lows.IsNull() ? "low corner" : "high corner") + ": null");
  }
  corners.Reset(count, mHeader.GetSpaceDescriptor());
  for (size_t b = 0; b < count; b++) {
    // Builds its text when a check fails, so good boxes cost no strings. A single box is not
    // numbered in messages.
    const auto box = [&] { return count == 1 ? std::string() : " of box " + std::to_string(b); };
    for (int side = 0; side < 2; side++) {
      const cPointArray& points = side == 0 ? lows : highs;
      const cStatus status = Check(points, b, [&] { return (side == 0 ? "low corner" : "high corner") + box(); });
      if (!status.IsOk()) return status;
      // Box 3 has its low corner at 6 and its high corner at 7, the layout that VisitBoxes and
      // QueryBatch index by.
      ToTuple(points, b, corners[2 * b + side]);
    }
    for (uint32_t d = 0; d < mCodec.GetDimension(); d++) {
      // Runs after both corners are converted. Equal values pass, so a box may be a single point
      // or flat in some dimensions.
      if (corners[2 * b + 1].GetValue(d) < corners[2 * b].GetValue(d)) {
        return cStatus(KV_INVALID_ARGUMENT,
                       "box" + box() + ": the low corner lies above the high corner in dimension " + std::to_string(d));
      }
    }
  }
  return cStatus();
}

cStatus cIndex::Insert(size_t count, const cPointArray& points, const int32_t* values, size_t& inserted) {
  inserted = 0;
  return Serialised("insert", [&] {
    cStatus status = MayChange("insert");
    if (!status.IsOk()) return status;
    if (count != 0 && values == nullptr) return cStatus(KV_INVALID_ARGUMENT, "values: null");
    // Every point is checked before the first is stored.
    status = CheckPoints(count, points, [](size_t) {});
    if (!status.IsOk()) return status;
    // One pooled item is refilled for each point instead of making a new one, so this loop must
    // not run on two threads at once.
    cRTreeLeafItem& item = *mHeader.mTreePool->GetLeafItem(0, 0);
    // The loop counts in the caller's `inserted`: if the insert of point 3 fails, it holds 3, and
    // points 0 to 2 are in the tree.
    for (; inserted < count; inserted++) {
      ToTuple(points, inserted, item.GetTuple());
      item.mData = values[inserted];
      if (mTree->Insert(item)) continue;
      // A failed insert that left the tree undamaged is taken to be the height limit; other
      // failures are reported with the damage found.
      if (!mTree->IsDamaged()) {
        return cStatus(KV_CORRUPTION, mPath + ": insert: the tree cannot grow past " +
                                          std::to_string(cLimits::MAX_HEIGHT) + " levels");
      }
      return FileFailure("insert", mTree->GetDamage());
    }
    return cStatus();
  });
}

cStatus cIndex::VisitBoxes(cRTree& tree, const cCornerList& corners, const std::vector<size_t>& order,
                           size_t from, size_t to, uint64_t limit, cBoxSink& sink) const {
  // Counts the boxes of the whole call, not of this range, so a part of a batch that holds one box
  // still names it in its message.
  const size_t count = corners.GetCount() / 2;
  cLimitedSink limited(sink, limit, *this);
  std::string firstDamage;
  std::string damage;
  for (size_t position = from; position < to; position++) {
    // With the order {2, 0, 1}, position 0 visits box 2; an empty order makes position and box the
    // same. The sink is told the box's own number, which is what lets results be put back in
    // order.
    const size_t b = order.empty() ? position : order[position];
    limited.BeginBox(b);
    // The visit stands first in the condition so that it runs for the remaining boxes too after
    // damage was met; the first damage found is the one reported.
    if (!tree.Visit(corners[2 * b], corners[2 * b + 1], limited, damage) && firstDamage.empty()) {
      firstDamage = (count == 1 ? "" : "box " + std::to_string(b) + ": ") + damage;
    }
  }
  if (firstDamage.empty()) return cStatus();
  return FileFailure("query", firstDamage + "; the results given are incomplete");
}

template <class Run>
cStatus cIndex::Boxes(size_t count, const cPointArray& lows, const cPointArray& highs, Run run) {
  return Shared("query", [&](cRTree& tree) {
    cCornerList corners;
    // The corners live in this frame, so `run` must be done with them, on other threads too,
    // before it returns.
    const cStatus status = ReadBoxes(count, lows, highs, corners);
    return status.IsOk() ? run(tree, corners) : status;
  });
}

cStatus cIndex::Query(size_t count, const cPointArray& lows, const cPointArray& highs, uint64_t limit,
                      cBoxSink& sink) {
  return Boxes(count, lows, highs, [&](cRTree& tree, const cCornerList& corners) {
    // The empty order gives the sink its boxes in the caller's order, on the calling thread.
    return VisitBoxes(tree, corners, {}, 0, count, limit, sink);
  });
}

cStatus cIndex::QueryBatch(size_t count, const cPointArray& lows, const cPointArray& highs, uint64_t limit,
                           cBatchResults& results) {
  return Boxes(count, lows, highs, [&](cRTree& tree, const cCornerList& corners) {
    cLocalityOrder order(mCodec.GetDimension());
    // Nothing is added for a single box, since it has no order to improve; Spread can then answer
    // it straight into the results.
    for (size_t b = 0; b < count && count > 1; b++) order.Add(corners[2 * b], corners[2 * b + 1]);
    return Spread(tree, count, order.Take(), results,
                  [&](cRTree& on, const std::vector<size_t>& along, size_t from, size_t to, cBatchResults& part) {
                    return VisitBoxes(on, corners, along, from, to, limit, part);
                  });
  });
}

cStatus cIndex::Spread(cRTree& tree, size_t count, const std::vector<size_t>& order, cBatchResults& results,
                       const cBatchRun& run) {
  const auto spread = [&](const std::vector<size_t>& along) {
    const cBatchSpread::cRun part = [&](cRTree& on, size_t from, size_t to, cBatchResults& gathered) {
      return run(on, along, from, to, gathered);
    };
    const bool alone = mBatchThreads <= 1 || count < 2;
    if (alone && along.empty()) return part(tree, 0, count, results);  // in order on this thread: no parts
    std::vector<cBatchResults> parts;
    cStatus status;
    if (alone) {
      // Boxes visited out of order are gathered in a part first, even on one thread, because
      // `results` must receive them in query order.
      parts.push_back(results.MakeEmpty());
      status = part(tree, 0, count, parts.back());
    } else {
      status = cBatchSpread(mTrees, mBatchThreads).Run(tree, count, results, parts, part);
    }
    // A run along the curve that failed leaves `results` to the run in the queries' order.
    if (status.IsOk() || along.empty()) results.AppendInQueryOrder(parts, along);
    return status;
  };
  const cStatus status = spread(order);
  // A failed run along the curve is dropped and repeated in the queries' order, so that incomplete
  // results come from a run in that order. With an empty order the first run already was that one,
  // and its status stands.
  return status.IsOk() || order.empty() ? status : spread({});
}
