// The node cache's traffic with the tree file. A slot's record comes from the journal's held nodes or from
// the file, and goes to the file or, while the file slot's committed bytes are not yet durable in the
// journal, into the journal's hold. A real read transfers only the length the node's record took when it
// was last read, so the kernel copies no padding; the lengths are kept for the first node indices of the
// file as it was opened, and a node's is forgotten once its file slot may change. A writer that shares the
// file with readers defers its writes: evicted nodes go to a spill file (cSpillFile), which serves their
// reads, and reach the tree file only in the commit's Flush. A reader may copy its reads from a view of the
// file (cFileMapping) made when it opens, for the bytes that lie within the view; the others go through calls.
#pragma once

#include <cstdint>

#include "common/cArray.h"
#include "header/cRTreeHeader.h"
#include "journal/cJournal.h"
#include "measure/cCacheStatistics.h"
#include "platform/cFileMapping.h"
#include "record/cNodeRecord.h"
#include "storage/cSpillFile.h"
#include "stream/cStream.h"

class cSlotFile {
 public:
  // The file of `header` behind `stream`, guarded by `journal` (not owned; may be null), timed in
  // `statistics`; keeps record lengths for at most LENGTHS_PER_SLOT times `slots` nodes. With `mapBytes`
  // (only for a file whose length stays as it is while open) reads copy from a view of up to that many
  // bytes of the file, where the system makes one. Throws bad_alloc.
  void Open(const cRTreeHeader* header, cStream* stream, cJournal* journal, cCacheStatistics* statistics,
            uint64_t slots, uint64_t mapBytes = 0);
  void Close();
  // From now on Store keeps nodes in a spill file beside `treeName` instead of the tree file.
  void DeferWrites(const std::string& treeName);
  // Whether Store defers now: off while a commit writes the file.
  void SetDeferring(bool deferring) { mIsDeferring = deferring && mDefers; }
  bool IsDeferring() const { return mIsDeferring; }
  // Heap bytes of the lengths kept for a cache of `slots` slots.
  static uint64_t EstimateFootprint(uint64_t slots);
  // Bytes of the file the reads copy from a view of (0: none).
  uint64_t GetMappedBytes() const { return mMapping.GetLength(); }

  // The record of node `index` into `slot`, what follows it zeroed; nullptr, or what was met instead of a
  // sound record of the slot's kind.
  const char* Load(cNodeRecord& slot, uint32_t index);
  // Writes `slot` to its file slot, or hands it to the journal's hold (`held`); false when that fails.
  bool Store(const cNodeRecord& slot, bool& held);
  bool HasJournal() const { return mJournal != nullptr; }
  bool IsHoldFull() const { return mJournal != nullptr && mJournal->IsHoldFull(); }
  // The journal's part of making every slot writable: the committed bytes of the dirty slot of node
  // `index` are saved, then Release makes them durable and writes the held nodes to the file.
  bool SaveCommitted(uint32_t index) { return mJournal->Save(index, mStream); }
  // As SaveCommitted for every spilled node.
  bool SaveSpilled();
  // The journal's release, then the spilled nodes written to the tree file, and the spill emptied.
  bool ReleaseHold();
  // The first word of node `index`'s record as the journal holds it or the file has it.
  bool ReadFirstWord(uint32_t index, uint32_t& first);
  // Node `index`'s file slot may hold another record now.
  void Forget(uint32_t index) {
    if (index < mRecordLengths.Count()) mRecordLengths[index] = 0;
  }
  // Node `index` was deleted or moves: no image of it is written any more.
  void Drop(uint32_t index) {
    Forget(index);
    mSpill.Drop(index);
  }

 private:
  static const uint64_t LENGTHS_PER_SLOT = 16;  // so that the lengths stay a small part of the slots' memory

  // The first `want` bytes of node `index`'s file slot into `slot`; false when they cannot all be read. Else
  // `length` := the length of the sound record they hold whole, or 0.
  bool ReadSlot(cNodeRecord& slot, uint32_t index, uint32_t want, uint32_t& length);
  // The `count` bytes at `offset` of the file into `bytes`, from the view where it holds them all.
  bool ReadAt(int64_t offset, void* bytes, uint32_t count) {
    if (mMapping.Copy(static_cast<uint64_t>(offset), bytes, count)) return true;
    uint32_t done = 0;
    return mStream->Seek(offset) && mStream->Read(bytes, count, &done) && done == count;
  }
  // Writes the node image `bytes` to its file slot, or hands it to the journal's hold (`held`).
  bool WriteImage(uint32_t index, const uint8_t* bytes, bool& held);
  int64_t SlotOffset(uint32_t index) const {
    return static_cast<int64_t>(mTreeHeader->mHeaderSize + static_cast<uint64_t>(index) * mTreeHeader->mNodeSize);
  }

  const cRTreeHeader* mTreeHeader = nullptr;
  cStream* mStream = nullptr;
  cJournal* mJournal = nullptr;  // not owned; null: no journal
  cCacheStatistics* mStatistics = nullptr;
  // Per node index: the length of the record the last real read of the node found, 0 when unknown.
  cArray<uint32_t> mRecordLengths;
  cSpillFile mSpill;
  cFileMapping mMapping;  // of the file's first bytes, for a reader that asked for one
  bool mDefers = false;       // DeferWrites was called
  bool mIsDeferring = false;  // Store spills now
};
