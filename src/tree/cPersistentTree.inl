// The persistent tree's operations; included by cPersistentTree.cpp only.
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "validate/cHeaderValidator.h"
#include "header/cLimits.h"
#include "journal/cJournalRecovery.h"
#include "platform/cPlatformFile.h"
#include "stream/cIOStream.h"

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::cPersistentTree(const cRTreeHeader& header)
    : mStream(nullptr),
      mErrorCode(ERROR_NONE),
      mReadOnly(false),
      mTreeHeader(nullptr),
      mTreePool(nullptr),
      mValuePool(nullptr),
      mQueryResult(-1),
      mQueryStatistics(nullptr),
      mIsDamaged(false),
      mIsSized(false),
      mCommitOutcome(COMMITTED) {
  try {
    mTreeHeader = new cRTreeHeader(header);
    mValuePool = new cRTreePool;
    mTreePool = new cTreePool;
    mQueryStatistics = new cQueryStatistics;
    ResetCounts();
    mTreeHeader->mTreePool = mTreePool;
    mTreeHeader->mNodeScratch = &mTreePool->GetScratch();
    mTreeHeader->mValuePool = mValuePool;
    mTreeHeader->mQueryStatistics = mQueryStatistics;
    InitFromHeader();
  } catch (...) {
    Release();
    throw;
  }
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::~cPersistentTree() {
  Close();
  Release();
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
void cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::Release() {
  delete mValuePool;
  delete mTreePool;
  delete mQueryStatistics;
  delete mTreeHeader;
  mValuePool = nullptr;
  mTreePool = nullptr;
  mQueryStatistics = nullptr;
  mTreeHeader = nullptr;
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
void cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::ResetCounts() {
  mTreeHeader->mRootIndex = -1;
  mTreeHeader->mLastNodeIndex = -1;
  mTreeHeader->mHeight = 0;
  mTreeHeader->mInnerNodeCount = 0;
  mTreeHeader->mLeafNodeCount = 0;
  mTreeHeader->mInnerItemCount = 0;
  mTreeHeader->mLeafItemCount = 0;
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
void cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::InitFromHeader() {
  mIsSized = false;
  mTreePool->Init(mTreeHeader);
  mValuePool->InitBuffers();
  mValuePool->Init(mTreeHeader);
  mQueryStatistics->Init(mTreeHeader->mAveragedQueryCounterCount, mTreeHeader->mPlainQueryCounterCount,
                         mTreeHeader->mQueryTimerCount);
  mQueryResult.Resize(mTreeHeader);
  mIsSized = true;
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
void cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::MarkDamaged() {
  mIsDamaged = true;
  mCache.MarkDamaged();
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
bool cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::Create(const char* fileName, uint32_t rows,
                                                                 int32_t nodesPerRow, bool replace) {
  if (fileName == nullptr) {
    mErrorCode = ERROR_OPEN;
    return false;
  }
  if (!cHeaderValidator::Validate(*mTreeHeader)) {
    mErrorCode = ERROR_HEADER;
    return false;
  }
  if (!cHeaderValidator::ValidateCache(*mTreeHeader, rows, nodesPerRow)) {
    mErrorCode = ERROR_CACHE;
    return false;
  }
  Close();
  mJournalNote.clear();
  ResetCounts();
  mReadOnly = false;
  mIsDamaged = false;
  mErrorCode = ERROR_NONE;
  // Everything is allocated before the file is truncated, so running out of memory leaves it whole.
  std::unique_ptr<cIOStream> stream;
  try {
    if (!mIsSized) InitFromHeader();
    stream.reset(new cIOStream);
    if (!mCache.Open(rows, nodesPerRow, mTreeHeader, stream.get(), false, &mJournal)) {
      mErrorCode = ERROR_CACHE;
      return false;
    }
  } catch (const std::bad_alloc&) {
    mErrorCode = ERROR_CACHE;
    return false;
  }
  if (!stream->Open(fileName, replace ? cPlatformFile::CREATE_ALWAYS : cPlatformFile::CREATE_NEW)) {
    mCache.Close();
    mErrorCode = ERROR_OPEN;
    return false;
  }
  mStream = stream.release();
  mQueryStatistics->Reset();
  GetCacheStatistics().Reset();
  std::memset(mCharStream.GetBuffer(), 0, mTreeHeader->mHeaderSize);  // the padding of the header area
  StartEmptyTree();
  // The new file is committed: it opens as an empty tree even if the process ends right after. A stale
  // journal would take it back to an old tree at the next Open. The commit's writes are not traffic the
  // host asked of the cache, so the statistics show the two node writes of the new tree only.
  const cCacheStatistics asked = GetCacheStatistics();
  if (!cJournalRecovery::Discard(fileName) || !Commit(true) || !cPlatformFile::SyncDirectoryOf(fileName)) {
    MarkDamaged();
    Close();
    mErrorCode = ERROR_OPEN;
    return false;
  }
  GetCacheStatistics() = asked;
  AttachJournal(fileName);
  // Held alone until now, so that no reader met the file half made; from here on as a writer of the protocol.
  if (mSharesFile && mStream->Share(cPlatformFile::BESIDE_READERS) &&
      mLocks.Open(fileName, true, mBusyTimeout)) {
    mReadOnly = false;
    mCache.DeferWrites(fileName);
  }
  return true;
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
void cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::StartEmptyTree() {
  cRTreeHeader& header = *mTreeHeader;
  TNode& root = *mTreePool->GetNode(cTreePool::INSERT_NODES, 0);
  header.mLastNodeIndex++;
  root.mIndex = header.mLastNodeIndex;
  root.mItemCount = 0;
  root.mIsLeaf = false;
  header.mRootIndex = root.mIndex;
  mCache.WriteNode(root);
  header.mInnerNodeCount = 1;

  TLeafNode& leaf = *mTreePool->GetLeafNode(cTreePool::INSERT_LEAVES, 0);
  header.mLastNodeIndex++;
  leaf.mIndex = header.mLastNodeIndex;
  leaf.mItemCount = 0;
  if (leaf.mExtraLinks.Count() != 0) leaf.mExtraLinks[0] = 0xFFFFFFFFu;  // a new leaf carries -1 there
  mCache.WriteLeafNode(leaf);
  header.mHeight = 1;
  header.mLeafNodeCount = 1;
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
bool cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::Open(const char* fileName, bool readOnly, uint32_t rows,
                                                               int32_t nodesPerRow) {
  if (fileName == nullptr) {
    mErrorCode = ERROR_OPEN;
    return false;
  }
  if (cTreeCache::RowLength(rows, nodesPerRow) == 0) {
    mErrorCode = ERROR_CACHE;
    return false;
  }
  Close();
  mReadOnly = readOnly;
  mFileName = fileName;
  mRows = rows;
  mNodesPerRow = nodesPerRow;
  if (mSharesFile) {
    // An open may come from a batch whose other tree holds SHARED while a writer waits: it goes beside that.
    if (!mLocks.Open(fileName, !readOnly, mBusyTimeout) || (readOnly && !mLocks.LockShared(true))) {
      mLocks.Close();
      mErrorCode = ERROR_OPEN;
      return false;
    }
    mSeenCounter = mLocks.ReadCounter();
  }
  const bool attached = Attach(false);
  if (readOnly) mLocks.UnlockShared();
  if (!attached) mLocks.Close();
  if (attached && mSharesFile && !readOnly) mCache.DeferWrites(fileName);
  return attached;
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
bool cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::BeginRead(uint64_t counter) {
  if (!mSharesFile || !mReadOnly) return true;
  if (counter == mSeenCounter && HasFile()) return true;
  mSeenCounter = counter;
  CloseFile();
  return Attach(true);
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
bool cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::Attach(bool keepSpace) {
  const char* fileName = mFileName.c_str();
  const bool readOnly = mReadOnly;
  const uint32_t rows = mRows;
  const int32_t nodesPerRow = mNodesPerRow;
  mIsDamaged = false;
  mErrorCode = ERROR_NONE;
  cJournalRecovery::sOpening opening =
      cJournalRecovery::Open(fileName, readOnly, mLocks.IsOpen() ? &mLocks : nullptr);
  mJournalNote = opening.mNote;
  std::unique_ptr<cStream> stream(std::move(opening.mStream));
  if (stream == nullptr) {
    mErrorCode = opening.mIsRefused ? ERROR_JOURNAL : ERROR_OPEN;
    return false;
  }
  try {
    mErrorCode = AdoptStoredHeader(stream.get(), rows, nodesPerRow, keepSpace);
    if (mErrorCode != ERROR_NONE) return false;
    InitFromHeader();
    if (!mCache.Open(rows, nodesPerRow, mTreeHeader, stream.get(), readOnly, &mJournal, mMapBytes)) {
      mErrorCode = ERROR_CACHE;
      return false;
    }
  } catch (const std::bad_alloc&) {
    mErrorCode = ERROR_CACHE;
    return false;
  }
  mStream = stream.release();
  mQueryStatistics->Reset();
  GetCacheStatistics().Reset();
  if (!readOnly) AttachJournal(fileName);
  return true;
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
int32_t cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::AdoptStoredHeader(cStream* stream, uint32_t rows,
                                                                               int32_t nodesPerRow, bool keepSpace) {
  // The fixed record first: only a record with its magic and checksum says how long the area is.
  const uint32_t recordSize = cTreeHeader::RECORD_SIZE;
  uint32_t done = 0;
  if (!stream->Seek(0) || !mCharStream.ReadFrom(stream, recordSize, &done) || done != recordSize ||
      !cHeaderValidator::ValidateRecord(mCharStream.GetBuffer())) {
    return ERROR_HEADER;
  }
  cRTreeHeader stored(*mTreeHeader);
  mCharStream.SetPosition(0);
  stored.Read(&mCharStream);
  const uint32_t areaSize = stored.mHeaderSize;
  if (areaSize < recordSize || areaSize > cLimits::MAX_AREA_SIZE || !stream->Seek(0) ||
      !mCharStream.ReadFrom(stream, areaSize, &done) || done != areaSize) {
    return ERROR_HEADER;
  }
  mCharStream.SetPosition(0);
  if (!stored.Read(&mCharStream) || !stored.ReadExtension(&mCharStream) || !cHeaderValidator::Validate(stored) ||
      !cHeaderValidator::ValidateStored(stored) || !cHeaderValidator::FitsTheFile(stored, stream->GetSize())) {
    return ERROR_HEADER;
  }
  if (!cHeaderValidator::ValidateCache(stored, rows, nodesPerRow)) return ERROR_CACHE;
  // A file's space never changes, so a tree that keeps its space only takes a sound record that says so.
  if (keepSpace && (stored.mNodeSize != mTreeHeader->mNodeSize || stored.mHeaderSize != mTreeHeader->mHeaderSize ||
                    !stored.GetSpaceDescriptor()->IsSameSpace(*mTreeHeader->GetSpaceDescriptor()))) {
    return ERROR_HEADER;
  }
  // The same bytes once more into the tree's own header, whose descriptor every pooled tuple points to.
  mIsSized = false;
  mCharStream.SetPosition(0);
  const bool adopted = mTreeHeader->Read(&mCharStream) && (keepSpace || mTreeHeader->ReadExtension(&mCharStream));
  return adopted ? ERROR_NONE : ERROR_HEADER;
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
void cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::AttachJournal(const char* fileName) {
  mJournal.Attach(fileName, mTreeHeader->mHeaderSize, mTreeHeader->mNodeSize, mTreeHeader->GetNodeCount(),
                  mCharStream.GetBuffer());
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
uint32_t cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::HeaderBytes(bool wholeArea) const {
  return wholeArea ? mTreeHeader->mHeaderSize : mCharStream.GetLength();
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
bool cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::AssembleHeader() {
  mCharStream.SetPosition(0);
  return mTreeHeader->Write(&mCharStream) && mTreeHeader->WriteExtension(&mCharStream);
}

// The nodes and the journal's COMMIT record are durable before the header's first byte is written: until
// then the file holds the previous commit. Once the header is durable it holds the new one, whatever
// follows, since a journal whose COMMIT record the header equals is only removed. Deleting the journal ends
// the commit. Only then may the file lose the slots that deletes freed: until then a rollback may need them,
// and a recovery refuses a file shorter than the state it restores. Slots behind the last node carry no
// meaning, so a crash before the cut leaves a sound file too.
//
// A writer that shares its file first keeps new readers out and waits for those inside a query to leave,
// then bumps the commit counter: a reader that finds the file changed, however far the commit got, knows.
template <class TItem, class TLeafItem, class TNode, class TLeafNode>
bool cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::Commit(bool wholeArea) {
  mCommitOutcome = NOT_COMMITTED;
  mWasBusy = false;
  if (mLocks.IsOpen() && !mLocks.IsExclusive()) {
    if (!mLocks.LockExclusive()) {
      mWasBusy = true;
      return false;
    }
    if (!mLocks.BumpCounter()) {  // a failed write, as of the tree file: nothing more is written
      mLocks.UnlockExclusive();
      MarkDamaged();
      return false;
    }
  }
  bool done = mCache.Flush() && mStream->Sync() && AssembleHeader() &&
              mJournal.ProtectHeader(mCharStream.GetBuffer(), HeaderBytes(wholeArea), mStream);
  if (done) {
    mCommitOutcome = COMMIT_UNKNOWN;
    done = mStream->Seek(0) && mCharStream.WriteTo(mStream, HeaderBytes(wholeArea)) && mStream->Sync();
  }
  if (done) {
    mCommitOutcome = COMMITTED;
    done = mJournal.Commit(mTreeHeader->GetNodeCount(), mCharStream.GetBuffer(), HeaderBytes(wholeArea)) &&
           ShrinkFile();
  }
  if (!done) MarkDamaged();  // a damaged writer keeps readers out of its half-made commit until it closes
  if (done) mLocks.UnlockExclusive();
  return done;
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
bool cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::ShrinkFile() {
  const int64_t size = static_cast<int64_t>(mTreeHeader->mHeaderSize) +
                       static_cast<int64_t>(mTreeHeader->GetNodeCount()) * mTreeHeader->mNodeSize;
  const int64_t now = mStream->GetSize();
  if (now < 0) return false;
  return now <= size || (mStream->Truncate(size) && mStream->Sync());
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
bool cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::Flush() {
  if (!HasFile()) return true;
  if (IsDamaged()) {
    mCommitOutcome = NOT_COMMITTED;
    return false;
  }
  return mReadOnly || Commit(true);
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
void cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::CloseUncommitted() {
  if (HasFile() && !mReadOnly) MarkDamaged();
  Close();
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
bool cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::Close() {
  const bool closed = CloseFile();
  mLocks.Close();
  return closed;
}

template <class TItem, class TLeafItem, class TNode, class TLeafNode>
bool cPersistentTree<TItem, TLeafItem, TNode, TLeafNode>::CloseFile() {
  if (!HasFile()) {
    mCache.Close();
    return true;
  }
  if (IsDamaged()) mCommitOutcome = NOT_COMMITTED;
  bool closed = !IsDamaged() && (mReadOnly || Commit(false));
  if (!closed && !mReadOnly) MarkDamaged();  // a commit refused for busy readers leaves the file untouched too
  closed = mCache.Close() && closed;  // writes nothing more: the nodes are committed, or must not be written
  mJournal.Detach();                  // a journal still there is hot: the next Open rolls back
  closed = mStream->Close() && closed;
  delete mStream;
  mStream = nullptr;
  return closed;
}
