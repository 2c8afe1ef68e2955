/*
 * Copies committed slots and header bytes of a tree file to a side file before they are
 * overwritten. Attach notes the committed state, and the first Save or ProtectHeader with
 * something to protect creates the file through Start. Records are assembled in mWrites, chained
 * through mChecksum and written in chunks; Sync seals them, syncs the file and then lets their
 * slots be overwritten. Hold parks new slot images in memory until Release writes them. Commit
 * accepts only a state with nothing held or unsynced. A failure sticks: while the tree stays
 * attached, later saves, syncs and commits return false.
 */
#include "journal/cJournal.h"

#include <algorithm>
#include <cstring>

namespace {

bool gEnabled = true;  // see SetEnabled

const uint32_t WRITE_CHUNK = 64 * 1024;   // journal bytes assembled before they go to the file
const uint32_t HOLD_BYTES = 1024 * 1024;  // new slot images held at most, in bytes
const uint32_t MAX_HELD = 2048;           // and in slots

}  // namespace

cJournal::cJournal()
    : mHeaderSize(0),
      mNodeSize(0),
      mCommittedCount(0),
      mHeldCount(0),
      mHoldCapacity(0),
      mChecksum(0),
      mBatchCount(0),
      mIsUnsynced(false),
      mIsDirectoryUnsynced(false),
      mHasFailed(false),
      mSyncCount(0),
      mSavedCount(0) {}

cJournal::~cJournal() { Detach(); }

void cJournal::Attach(const char* treeName, uint32_t headerSize, uint32_t nodeSize, uint32_t nodeCount,
                      const uint8_t* header) {
  Detach();
  if (!gEnabled) return;
  mName = cJournalFile::NameOf(treeName);
  mHeaderSize = headerSize;
  mNodeSize = nodeSize;
  mCommittedCount = nodeCount;
  mCommittedHeader.assign(header, header + headerSize);
  mSlotState.assign(nodeCount, NOT_SAVED);
  mPending.clear();
  // The capacity doubles as a limit, since Save syncs when the list is full. A slot is pending at
  // most once per batch, so a smaller tree needs no more than its node count.
  mPending.reserve(std::min(nodeCount, PENDING_MOST));
  mWrites.clear();
  // The journal header and a COMMIT record, or less than a chunk of records; then one record and a seal more.
  const uint32_t largest = cJournalFile::HeaderLength(headerSize) + cJournalFile::RecordLength(headerSize);
  // BeginRecord writes the buffer out rather than exceed this capacity, so it does not reallocate
  // while a payload pointer is in use.
  mWrites.reserve(std::max(WRITE_CHUNK, largest) + cJournalFile::SlotRecordLength(nodeSize) +
                  cJournalFile::RecordLength(cJournalFile::SEAL_SIZE));
  // Nodes of 4096 bytes give 256 slots; nodes of 256 bytes would give 4096 and are cut to 2048.
  mHoldCapacity = std::min(MAX_HELD, HOLD_BYTES / nodeSize);
  mHeldIndex.resize(mHoldCapacity);
  mHeldBytes.resize(static_cast<size_t>(mHoldCapacity) * nodeSize);
  mHeldCount = 0;
  mChecksum = 0;
  mBatchCount = 0;
  mIsUnsynced = false;
  mIsDirectoryUnsynced = false;
  mHasFailed = false;
  mSyncCount = 0;
  mSavedCount = 0;
}

void cJournal::Detach() {
  // Bytes still in mWrites are dropped. No overwritten slot depends on them, as a slot becomes
  // DURABLE only after a Sync.
  mFile.Close();
  mName.clear();
}

bool cJournal::NeedsSave(uint32_t index) const {
  // mSlotState has one entry per committed slot, so the range test must come before the lookup.
  return IsAttached() && index < mCommittedCount && mSlotState[index] == NOT_SAVED;
}

bool cJournal::MayOverwrite(uint32_t index) const {
  // SAVED is not enough, because the old bytes may not have reached the disk yet.
  return !IsAttached() || index >= mCommittedCount || mSlotState[index] == DURABLE;
}

bool cJournal::Save(uint32_t index, cStream* tree) {
  if (!IsAttached()) return true;
  // Tested before NeedsSave, so that after a failure even a slot saved earlier reports false.
  if (mHasFailed) return false;
  if (!NeedsSave(index)) return true;
  if (!mFile.IsOpen() && !Start()) return false;
  if (mPending.size() == mPending.capacity() && !Sync(tree)) return false;
  const uint32_t payload = cJournalFile::INDEX_SIZE + mNodeSize;
  uint8_t* record = BeginRecord(payload);
  if (record == nullptr) return false;
  cJournalFile::PutWord(record, index);
  uint32_t done = 0;
  // The old bytes are read straight into the record, which moves the position of the tree's
  // stream. After a failed read the unfinished record stays in mWrites, but WriteOut writes
  // nothing once mHasFailed is set.
  if (!tree->Seek(cJournalFile::SlotOffset(mHeaderSize, mNodeSize, index)) ||
      !tree->Read(record + cJournalFile::INDEX_SIZE, mNodeSize, &done) || done != mNodeSize) {
    return Fail();
  }
  mSlotState[index] = SAVED;
  mPending.push_back(index);
  mSavedCount++;
  return FinishRecord(record, cJournalFile::SLOT, payload);
}

bool cJournal::Hold(uint32_t index, const uint8_t* bytes, cStream* tree) {
  if (MayOverwrite(index) || !Save(index, tree)) return false;
  if (mSlotState[index] < HELD) {
    // The caller has to Release when the hold is full; a new slot arriving then fails the journal
    // for good. A slot already held reuses its place and needs no room.
    if (IsHoldFull()) return Fail();
    mHeldIndex[mHeldCount] = index;
    // The state encodes the position: the third slot held gets HELD + 2 = 5. The highest, 3 + 2047
    // = 2050, fits in 16 bits.
    mSlotState[index] = static_cast<uint16_t>(HELD + mHeldCount++);
  }
  std::memcpy(mHeldBytes.data() + static_cast<size_t>(mSlotState[index] - HELD) * mNodeSize, bytes, mNodeSize);
  return true;
}

const uint8_t* cJournal::FindHeld(uint32_t index) const {
  if (!IsAttached() || index >= mCommittedCount || mSlotState[index] < HELD) return nullptr;
  return mHeldBytes.data() + static_cast<size_t>(mSlotState[index] - HELD) * mNodeSize;
}

bool cJournal::Sync(cStream* tree) {
  if (!IsAttached()) return true;
  if (mHasFailed) return false;
  if (!mIsUnsynced) return true;
  uint8_t* seal = BeginRecord(cJournalFile::SEAL_SIZE);
  if (seal == nullptr) return false;
  // The count rises only after the syncs below succeed, so the first seal carries 1.
  cJournalFile::PutWord(seal, mBatchCount + 1);
  if (!FinishRecord(seal, cJournalFile::SEAL, cJournalFile::SEAL_SIZE) || !WriteOut() || !mFile.Sync()) return Fail();
  // A new journal's name must be durable before any slot relies on it.
  if (mIsDirectoryUnsynced && !cPlatformFile::SyncDirectoryOf(mName.c_str())) return Fail();
  mIsDirectoryUnsynced = false;
  mIsUnsynced = false;
  mBatchCount++;
  mSyncCount++;
  // A batch with only a COMMIT record has no pending slots, and so nothing in the tree that needs
  // a mark.
  if (!mPending.empty() && !Mark(tree)) return false;
  for (uint32_t index : mPending) {
    if (mSlotState[index] == SAVED) mSlotState[index] = DURABLE;  // a held slot once Release wrote it
  }
  mPending.clear();
  return true;
}

// A held slot that fails to reach the tree stays held, so that reads still see its newest bytes.
bool cJournal::Release(cStream* tree) {
  // The old bytes of every held slot must be durable before the first new image reaches the tree.
  if (!Sync(tree)) return false;
  for (uint32_t i = 0; i < mHeldCount; i++) {
    if (!tree->Seek(cJournalFile::SlotOffset(mHeaderSize, mNodeSize, mHeldIndex[i])) ||
        !tree->Write(mHeldBytes.data() + static_cast<size_t>(i) * mNodeSize, mNodeSize)) {
      return Fail();
    }
  }
  // The tree is not synced here; until Commit the journal can still undo these writes.
  for (uint32_t i = 0; i < mHeldCount; i++) mSlotState[mHeldIndex[i]] = DURABLE;
  mHeldCount = 0;
  return true;
}

bool cJournal::ProtectHeader(const uint8_t* header, uint32_t length, cStream* tree) {
  if (!IsAttached()) return true;
  if (mHasFailed) return false;
  length = std::min(length, mHeaderSize);
  // With no journal and unchanged bytes there is nothing to undo. Once a journal exists, even
  // equal bytes get a record.
  if (!mFile.IsOpen() && std::memcmp(header, mCommittedHeader.data(), length) == 0) return true;
  if (!mFile.IsOpen() && !Start()) return false;
  uint8_t* record = BeginRecord(length);
  if (record == nullptr) return false;
  std::memcpy(record, header, length);
  return FinishRecord(record, cJournalFile::COMMIT, length) && Sync(tree);
}

bool cJournal::Commit(uint32_t nodeCount, const uint8_t* header, uint32_t length) {
  if (!IsAttached()) return true;
  if (mHasFailed || mHeldCount != 0 || mIsUnsynced) return false;  // the tree file relies on all of it
  if (mFile.IsOpen()) {
    mFile.Close();
    // When the removal fails, the committed state below stays the old one and the journal counts
    // as failed.
    if (!cJournalFile::RemoveDurably(mName)) return Fail();
  }
  std::memcpy(mCommittedHeader.data(), header, std::min(length, mHeaderSize));
  mCommittedCount = nodeCount;
  mSlotState.assign(nodeCount, NOT_SAVED);
  mPending.clear();
  mBatchCount = 0;
  mIsUnsynced = false;
  mIsDirectoryUnsynced = false;
  return true;
}

// Takes effect at the next Attach; a journal already attached carries on.
void cJournal::SetEnabled(bool enabled) { gEnabled = enabled; }

bool cJournal::Start() {
  if (!mFile.Open(mName.c_str(), true, cPlatformFile::CREATE_ALWAYS)) return Fail();
  mWrites.clear();
  mWrites.resize(cJournalFile::HeaderLength(mHeaderSize));
  // The header is only assembled here and goes out with the first records. Its checksum seeds the
  // first of them.
  mChecksum =
      cJournalFile::PutHeader(mWrites.data(), mNodeSize, mHeaderSize, mCommittedCount, mCommittedHeader.data());
  mBatchCount = 0;
  mIsUnsynced = true;
  mIsDirectoryUnsynced = true;
  return true;
}

// The pointer leads into mWrites, so the record must be finished before the next one begins. A
// SEAL payload of 4 bytes takes 8 + 4 + 4 = 16 bytes, with the payload 8 bytes in.
uint8_t* cJournal::BeginRecord(uint32_t payload) {
  const size_t length = cJournalFile::RecordLength(payload);
  if (mWrites.size() + length > mWrites.capacity() && !WriteOut()) return nullptr;
  const size_t start = mWrites.size();
  mWrites.resize(start + length);
  mIsUnsynced = true;
  return mWrites.data() + start + cJournalFile::RECORD_FIXED_SIZE;
}

bool cJournal::FinishRecord(uint8_t* payloadAt, cJournalFile::eKind kind, uint32_t payload) {
  mChecksum = cJournalFile::SealRecord(payloadAt - cJournalFile::RECORD_FIXED_SIZE, kind, payload, mChecksum);
  // Writing out at a full chunk is no sync: the slots stay SAVED.
  return mWrites.size() < WRITE_CHUNK || WriteOut();
}

bool cJournal::Mark(cStream* tree) {
  uint8_t mark[cJournalFile::MARK_SIZE];
  cJournalFile::PutMark(mark, cJournalFile::MarkOf(mBatchCount));
  // The tree is synced before Mark returns, so the mark is on disk before any slot of the batch is
  // overwritten.
  return (tree->Seek(cJournalFile::MARK_AT) && tree->Write(mark, cJournalFile::MARK_SIZE) && tree->Sync()) || Fail();
}

bool cJournal::WriteOut() {
  // After a failure nothing more is written, so no record can follow a gap in the file.
  if (mWrites.empty() || mHasFailed) return !mHasFailed;
  const bool written = cJournalFile::WriteWhole(mFile, mWrites.data(), static_cast<uint32_t>(mWrites.size()));
  mWrites.clear();
  return written || Fail();
}

bool cJournal::Fail() {
  mHasFailed = true;
  return false;
}
