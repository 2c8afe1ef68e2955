#include "storage/cSlotFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "measure/cTimerRun.h"
#include "storage/cFootprint.h"

void cSlotFile::Open(const cRTreeHeader* header, cStream* stream, cJournal* journal, cCacheStatistics* statistics,
                     uint64_t slots, uint64_t mapBytes) {
  mTreeHeader = header;
  mStream = stream;
  mJournal = journal;
  mStatistics = statistics;
  mRecordLengths.Resize(static_cast<uint32_t>(std::min<uint64_t>(header->GetNodeCount(), LENGTHS_PER_SLOT * slots)));
  for (uint32_t i = 0; i < mRecordLengths.Count(); i++) mRecordLengths[i] = 0;
  mMapping.Unmap();
  if (mapBytes != 0) (void)stream->Map(mMapping, mapBytes);  // refused: every read goes through a call
}

void cSlotFile::Close() {
  mRecordLengths.Resize(0);
  mMapping.Unmap();
  mSpill.Close();
  mDefers = false;
  mIsDeferring = false;
}

void cSlotFile::DeferWrites(const std::string& treeName) {
  mSpill.Open(treeName, mTreeHeader->mNodeSize);
  mDefers = true;
  mIsDeferring = true;
}

uint64_t cSlotFile::EstimateFootprint(uint64_t slots) {
  // Two words a node, as the estimate has always taken for the cache limit, though a length takes one.
  return cFootprint::Array(cFootprint::Product(LENGTHS_PER_SLOT, slots), 2 * sizeof(uint32_t));
}

// What follows the record is zeroed, so a slot never carries bytes that are not its node's: the bytes the
// transfer filled behind the record, and whatever the slot's former record left beyond them.
const char* cSlotFile::Load(cNodeRecord& slot, uint32_t index) {
  const uint32_t size = mTreeHeader->mNodeSize;
  uint32_t length = 0;
  uint32_t filled = size;  // bytes the transfer may have written
  bool read = true;
  const uint8_t* held = mJournal != nullptr ? mJournal->FindHeld(index) : nullptr;
  if (held != nullptr) {  // evicted, and not yet in the file
    std::memcpy(slot.GetBytes(), held, size);
    length = slot.SoundLength();
  } else if (mSpill.Has(index)) {
    read = mSpill.Get(index, slot.GetBytes());
    length = read ? slot.SoundLength() : 0;
  } else {
    const bool isTracked = index < mRecordLengths.Count();
    const uint32_t known = isTracked ? mRecordLengths[index] : 0;
    filled = known;
    read = known != 0 && ReadSlot(slot, index, known, length);
    // A failed read is damage; a record that is no longer what it was is read whole.
    if (known == 0 || (read && length == 0)) {
      filled = size;
      read = ReadSlot(slot, index, size, length);
    }
    if (!read) length = 0;
    if (isTracked) mRecordLengths[index] = length;
  }
  slot.ClearFrom(length, filled);
  if (length == 0) return read ? "its record fails validation" : "its slot cannot be read whole";
  return nullptr;
}

// Bytes behind `want` are the slot's former node's, so a record counts only when it ends within `want`.
bool cSlotFile::ReadSlot(cNodeRecord& slot, uint32_t index, uint32_t want, uint32_t& length) {
  {
    cTimerRun timer(mStatistics->mRealReadTimer, mTreeHeader->TimesCache());
    if (!ReadAt(SlotOffset(index), slot.GetBytes(), want)) return false;
  }
  const uint32_t sound = slot.SoundLength();
  length = sound <= want ? sound : 0;
  return true;
}

bool cSlotFile::Store(const cNodeRecord& slot, bool& held) {
  const uint32_t index = static_cast<uint32_t>(slot.mIndex);
  Forget(index);
  held = false;
  if (mIsDeferring) return mSpill.Put(index, slot.GetBytes());
  mSpill.Drop(index);  // the commit writes the cache's newer image over it
  return WriteImage(index, slot.GetBytes(), held);
}

bool cSlotFile::WriteImage(uint32_t index, const uint8_t* bytes, bool& held) {
  held = mJournal != nullptr && !mJournal->MayOverwrite(index);
  if (held) return mJournal->Hold(index, bytes, mStream);
  if (!mStream->Seek(SlotOffset(index))) return false;
  cTimerRun timer(mStatistics->mRealWriteTimer, mTreeHeader->TimesCache());
  return mStream->Write(bytes, mTreeHeader->mNodeSize);
}

bool cSlotFile::SaveSpilled() {
  return mSpill.ForEachKept([this](uint32_t index) { return mJournal->Save(index, mStream); });
}

// Every spilled slot's committed bytes are durable in the journal by now, so the images go straight in.
bool cSlotFile::ReleaseHold() {
  if (mJournal != nullptr && !mJournal->Release(mStream)) return false;
  std::vector<uint8_t> image(mTreeHeader->mNodeSize);
  bool held = false;
  const bool written = mSpill.ForEachKept([&](uint32_t index) {
    return mSpill.Get(index, image.data()) && WriteImage(index, image.data(), held) && !held;
  });
  return written && mSpill.Clear();
}

bool cSlotFile::ReadFirstWord(uint32_t index, uint32_t& first) {
  const uint8_t* held = mJournal != nullptr ? mJournal->FindHeld(index) : nullptr;
  if (held != nullptr) {
    std::memcpy(&first, held, sizeof first);
    return true;
  }
  if (mSpill.Has(index)) {
    std::vector<uint8_t> image(mTreeHeader->mNodeSize);
    if (!mSpill.Get(index, image.data())) return false;
    std::memcpy(&first, image.data(), sizeof first);
    return true;
  }
  return ReadAt(SlotOffset(index), &first, sizeof first);
}
