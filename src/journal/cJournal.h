// Rollback journal of one tree file (cJournalFile gives its format), which makes every completed commit
// (Create, Flush, Close) the state found after a crash: cJournalRecovery rolls back to it. Before a slot of the
// committed state is first overwritten, its old bytes are durable in the journal and the tree file carries the
// mark; slots at or beyond the committed node count need none, since a rollback truncates the file to the
// committed size. An evicted node whose slot is not safe yet is held here until one sync covers a batch.
//
// A slot's states, per commit:
//   NOT_SAVED --Save--> SAVED --Sync: batch sealed and synced, file marked--> DURABLE (may be overwritten)
//   NOT_SAVED or SAVED --Hold--> HELD (new bytes kept here) --Release: Sync, then written--> DURABLE
//   any --Commit--> NOT_SAVED
// A commit syncs the journal, writes the nodes, syncs, seals a COMMIT record of the new header bytes, writes
// them (which clears the mark), syncs and deletes the journal: the deletion ends the commit, and a crash after
// the header's sync leaves the new commit, since the header then equals the COMMIT record's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "journal/cJournalFile.h"
#include "platform/cPlatformFile.h"
#include "stream/cStream.h"

class cJournal {
 public:
  cJournal();
  cJournal(const cJournal&) = delete;
  cJournal& operator=(const cJournal&) = delete;
  ~cJournal();  // detaches; a hot journal stays on disk for the next Open

  // Protects `treeName`, whose committed state is `nodeCount` slots behind the header area `header`
  // (`headerSize` bytes, as on disk). Nothing is written until a committed slot or the header is at stake.
  // Everything an insertion needs is allocated here.
  void Attach(const char* treeName, uint32_t headerSize, uint32_t nodeSize, uint32_t nodeCount, const uint8_t* header);
  // Closes the journal file without deleting it; a detached journal protects nothing.
  void Detach();
  bool IsAttached() const { return !mName.empty(); }

  // Slot `index` holds committed bytes that are not in the journal yet.
  bool NeedsSave(uint32_t index) const;
  // Slot `index` may be overwritten: it is not committed, or its old bytes are durable in the journal.
  bool MayOverwrite(uint32_t index) const;
  // Adds the old bytes of committed slot `index`, read through the tree's own open stream `tree`, unless
  // they are saved already. They are durable after the next Sync, which comes early when PENDING_MOST
  // slots wait for it.
  bool Save(uint32_t index, cStream* tree);
  // For a slot that may not be overwritten yet: saves its old bytes and keeps `bytes`, its new slot image,
  // until Release writes it, so that one sync serves many evictions. A slot held again keeps its newest bytes.
  // False for a slot that may be overwritten now.
  bool Hold(uint32_t index, const uint8_t* bytes, cStream* tree);
  bool IsHoldFull() const { return mHeldCount == mHoldCapacity; }
  // Slots held at most: 1 MiB of images, at most 2048 of them.
  uint32_t GetHoldCapacity() const { return mHoldCapacity; }
  // The newest bytes held for slot `index`; null when none are.
  const uint8_t* FindHeld(uint32_t index) const;
  // Seals the batch and makes it durable with one sync; when it saved slots, the tree file `tree` is then
  // marked with the batch count and synced, and the slots may be overwritten. Nothing to do when nothing
  // is pending.
  bool Sync(cStream* tree);
  // Sync, then writes the held slots through `tree`.
  bool Release(cStream* tree);
  // Before the first `length` bytes of the header area become `header`: unless they equal the committed
  // ones while no journal exists, a COMMIT record of them is sealed and synced, so that a torn header
  // write can be undone and a whole one recognised.
  bool ProtectHeader(const uint8_t* header, uint32_t length, cStream* tree);
  // The commit point, once the tree file durably holds `nodeCount` slots and `header` (its first `length`
  // bytes; the rest of the area as committed before): deletes the journal and starts a new batch. False
  // (journal kept) after a failure, or while slots are held or saved bytes are not durable.
  bool Commit(uint32_t nodeCount, const uint8_t* header, uint32_t length);

  // Syncs of the journal file and slots saved since Attach; slots held now.
  uint32_t GetSyncCount() const { return mSyncCount; }
  uint32_t GetSavedCount() const { return mSavedCount; }
  uint32_t GetHeldCount() const { return mHeldCount; }

  // Slots saved at most between two syncs.
  static constexpr uint32_t PENDING_MOST = 8192;

  // Test-only: while disabled, Attach leaves the journal detached, so that its cost can be measured.
  static void SetEnabled(bool enabled);

 private:
  // What a committed slot's old bytes are in the journal; HELD + p: saved, and its new bytes held at p.
  enum eSlotState : uint16_t { NOT_SAVED, SAVED, DURABLE, HELD };

  // Creates the journal file and puts its header in front of the records, once per commit.
  bool Start();
  // Room for a record of `payload` bytes behind the assembled ones, writing them out first when the
  // buffer is full; the payload's place, or null after a failure.
  uint8_t* BeginRecord(uint32_t payload);
  // Puts kind, length and the chained checksum around the payload BeginRecord placed; writes a full buffer out.
  bool FinishRecord(uint8_t* payloadAt, cJournalFile::eKind kind, uint32_t payload);
  // The file's mark says that `mBatchCount` sealed batches are relied on, durably.
  bool Mark(cStream* tree);
  // Hands the assembled journal bytes to the file.
  bool WriteOut();
  bool Fail();

  std::string mName;                      // the journal's file name; empty while detached
  cPlatformFile mFile;                    // the journal file while it exists
  uint32_t mHeaderSize;                   // bytes of the tree's header area
  uint32_t mNodeSize;                     // bytes of one node slot
  uint32_t mCommittedCount;               // node slots of the committed state
  std::vector<uint8_t> mCommittedHeader;  // header area of the committed state, as on disk
  std::vector<uint16_t> mSlotState;       // eSlotState of each committed slot
  std::vector<uint32_t> mPending;         // slots saved since the last sync, PENDING_MOST at most
  std::vector<uint8_t> mWrites;           // journal bytes assembled but not yet written to the file
  std::vector<uint32_t> mHeldIndex;       // slots held, mHeldCount of them
  std::vector<uint8_t> mHeldBytes;        // their new images, mNodeSize bytes each
  uint32_t mHeldCount;
  uint32_t mHoldCapacity;     // slots held at most
  uint32_t mChecksum;         // of the last record assembled (of the header before any); seeds the next
  uint32_t mBatchCount;       // batches sealed and synced since the journal was started
  bool mIsUnsynced;           // assembled or written since the last sync
  bool mIsDirectoryUnsynced;  // created since the last sync
  bool mHasFailed;            // a write or sync failed: nothing more is protected
  uint32_t mSyncCount;
  uint32_t mSavedCount;
};
