#include "cJournal.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "cRTreeHeader.h"
#include "common/cCrc32.h"
#include "stream/cCharStream.h"

namespace {

bool gEnabled = true;  // see SetEnabled

const uint32_t WRITE_CHUNK = 64 * 1024;   // journal bytes assembled before they go to the file
const uint32_t HOLD_BYTES = 1024 * 1024;  // new slot images held at most, in bytes
const uint32_t MAX_HELD = 256;            // and in slots
const uint32_t FIXED_HEADER_SIZE = 20;    // magic, version, node size, header-area size, committed count
const uint32_t CHECKSUM_SIZE = 4;
const uint32_t INDEX_SIZE = 4;

uint32_t HeaderLength(uint32_t headerSize) { return FIXED_HEADER_SIZE + headerSize + CHECKSUM_SIZE; }
uint32_t RecordLength(uint32_t nodeSize) { return INDEX_SIZE + nodeSize + CHECKSUM_SIZE; }
int64_t SlotOffset(uint32_t headerSize, uint32_t nodeSize, uint32_t index) {
  return headerSize + static_cast<int64_t>(index) * nodeSize;
}

void PutU32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const uint8_t* bytes) {
  uint32_t value = 0;
  for (int i = 0; i < 4; i++) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return value;
}

// Reads `count` bytes the file is known to hold: fewer is a failure, not the end of the file.
bool ReadWhole(cPlatformFile& file, uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  return file.Read(buffer, count, &done) && done == count;
}

bool WriteWhole(cPlatformFile& file, const uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  return file.Write(buffer, count, &done) && done == count;
}

bool RemoveDurably(const std::string& name) {
  return cPlatformFile::Remove(name.c_str(), nullptr) && cPlatformFile::SyncDirectoryOf(name.c_str());
}

// What a journal found beside a tree file is.
enum eVerdict {
  HOT,         // complete and of this file: roll back with it
  TORN,        // its header never became durable, so no slot was overwritten under it: drop it
  FOREIGN,     // not a journal of this format or of this file: never apply it, never drop it
  UNREADABLE,  // a read failed
};

struct sHotJournal {
  int64_t size;                     // bytes of the journal file
  uint32_t nodeSize;                // bytes of one node slot
  uint32_t headerSize;              // bytes of the header area
  uint32_t committedCount;          // node slots of the committed state
  uint32_t checksum;                // of the header; seeds the records
  std::vector<uint8_t> headerArea;  // committed header area
};

// The header-area and node sizes that a raw tree header record states; false when it is not intact.
bool StatedSizes(const uint8_t* record, uint32_t* headerSize, uint32_t* nodeSize) {
  std::unique_ptr<cCharStream> stream(new cCharStream);
  cRTreeHeader header;
  if (!cTreeHeader::HasValidChecksum(record) || !stream->Write(record, cTreeHeader::RECORD_SIZE)) return false;
  stream->SetPosition(0);
  if (!header.Read(stream.get()) || !cTreeHeader::IsValidMagic(header.mMagic)) return false;
  *headerSize = header.mHeaderSize;
  *nodeSize = header.mNodeSize;
  return true;
}

bool StatesSizesOf(const uint8_t* record, const sHotJournal& hot) {
  uint32_t headerSize = 0;
  uint32_t nodeSize = 0;
  return StatedSizes(record, &headerSize, &nodeSize) && headerSize == hot.headerSize && nodeSize == hot.nodeSize;
}

// Reads and judges the journal header; the magic and version lead every format of it, so another version
// is refused before anything else is read. A header that is shorter than it says or fails its checksum
// was cut by a crash before its first sync completed. The committed header area must be an intact tree
// header of the journal's sizes.
eVerdict ReadHeader(cPlatformFile& journal, sHotJournal* hot) {
  uint8_t fixed[FIXED_HEADER_SIZE];
  if (hot->size < 8) return TORN;
  if (!ReadWhole(journal, fixed, 8)) return UNREADABLE;
  if (GetU32(fixed) == cJournal::MAGIC && GetU32(fixed + 4) != cJournal::VERSION) return FOREIGN;
  if (hot->size < FIXED_HEADER_SIZE) return TORN;
  if (!ReadWhole(journal, fixed + 8, FIXED_HEADER_SIZE - 8)) return UNREADABLE;
  hot->nodeSize = GetU32(fixed + 8);
  hot->headerSize = GetU32(fixed + 12);
  if (hot->headerSize > cCharStream::CAPACITY || hot->size < HeaderLength(hot->headerSize)) return TORN;
  hot->headerArea.resize(hot->headerSize + CHECKSUM_SIZE);
  if (!ReadWhole(journal, hot->headerArea.data(), hot->headerSize + CHECKSUM_SIZE)) return UNREADABLE;
  hot->checksum = Crc32(hot->headerArea.data(), hot->headerSize, Crc32(fixed, FIXED_HEADER_SIZE, 0));
  if (hot->checksum != GetU32(hot->headerArea.data() + hot->headerSize)) return TORN;
  hot->headerArea.resize(hot->headerSize);
  hot->committedCount = GetU32(fixed + 16);
  const bool fits = GetU32(fixed) == cJournal::MAGIC && hot->nodeSize > 0 &&
                    hot->headerSize >= cTreeHeader::RECORD_SIZE && StatesSizesOf(hot->headerArea.data(), *hot);
  return fits ? HOT : FOREIGN;
}

// The tree file must be the journal's: at least as long as the committed state, since committed slots are
// only ever overwritten, and of the same sizes unless its header record is torn (which the journal undoes).
eVerdict JudgeTree(cPlatformFile& tree, const sHotJournal& hot) {
  int64_t size = 0;
  uint8_t record[cTreeHeader::RECORD_SIZE];
  if (!tree.GetSize(&size)) return UNREADABLE;
  if (size < SlotOffset(hot.headerSize, hot.nodeSize, hot.committedCount)) return FOREIGN;
  if (!tree.Seek(0, cPlatformFile::FILE_BEGIN, nullptr) || !ReadWhole(tree, record, sizeof record)) return UNREADABLE;
  uint32_t headerSize = 0;
  uint32_t nodeSize = 0;
  const bool intact = StatedSizes(record, &headerSize, &nodeSize);
  return !intact || (headerSize == hot.headerSize && nodeSize == hot.nodeSize) ? HOT : FOREIGN;
}

// Writes back every slot record up to the first that is cut or fails its checksum: that one and all after it
// belong to a batch whose sync never completed, so their slots still hold the committed bytes.
bool RestoreSlots(cPlatformFile& journal, cPlatformFile& tree, const sHotJournal& hot) {
  const uint32_t length = RecordLength(hot.nodeSize);
  std::vector<uint8_t> record(length);
  for (int64_t offset = HeaderLength(hot.headerSize); hot.size - offset >= length; offset += length) {
    if (!ReadWhole(journal, record.data(), length)) return false;
    const uint32_t index = GetU32(record.data());
    const uint32_t checksum = GetU32(record.data() + INDEX_SIZE + hot.nodeSize);
    if (Crc32(record.data(), INDEX_SIZE + hot.nodeSize, hot.checksum) != checksum || index >= hot.committedCount) {
      return true;
    }
    if (!tree.Seek(SlotOffset(hot.headerSize, hot.nodeSize, index), cPlatformFile::FILE_BEGIN, nullptr) ||
        !WriteWhole(tree, record.data() + INDEX_SIZE, hot.nodeSize)) {
      return false;
    }
  }
  return true;
}

}  // namespace

cJournal::cJournal()
    : mHeaderSize(0),
      mNodeSize(0),
      mCommittedCount(0),
      mHeldCount(0),
      mHoldCapacity(0),
      mHeaderChecksum(0),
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
  mName = NameOf(treeName);
  mHeaderSize = headerSize;
  mNodeSize = nodeSize;
  mCommittedCount = nodeCount;
  mCommittedHeader.assign(header, header + headerSize);
  mSlotState.assign(nodeCount, NOT_SAVED);
  mPending.clear();
  mWrites.clear();
  mWrites.reserve(WRITE_CHUNK + std::max(HeaderLength(headerSize), RecordLength(nodeSize)));
  mHoldCapacity = std::min(MAX_HELD, HOLD_BYTES / nodeSize);
  mHeldIndex.resize(mHoldCapacity);
  mHeldBytes.resize(static_cast<size_t>(mHoldCapacity) * nodeSize);
  mHeldCount = 0;
  mHeaderChecksum = 0;
  mIsUnsynced = false;
  mIsDirectoryUnsynced = false;
  mHasFailed = false;
  mSyncCount = 0;
  mSavedCount = 0;
}

void cJournal::Detach() {
  mFile.Close();
  mName.clear();
}

bool cJournal::NeedsSave(uint32_t index) const {
  return IsAttached() && index < mCommittedCount && mSlotState[index] == NOT_SAVED;
}

bool cJournal::MayOverwrite(uint32_t index) const {
  return !IsAttached() || index >= mCommittedCount || mSlotState[index] == DURABLE;
}

bool cJournal::Save(uint32_t index, cStream* tree) {
  if (!IsAttached()) return true;
  if (mHasFailed) return false;
  if (!NeedsSave(index)) return true;
  if (!mFile.IsOpen() && !Start()) return false;
  const size_t start = mWrites.size();
  mWrites.resize(start + RecordLength(mNodeSize));
  uint8_t* record = mWrites.data() + start;
  PutU32(record, index);
  uint32_t done = 0;
  if (!tree->Seek(SlotOffset(mHeaderSize, mNodeSize, index)) || !tree->Read(record + INDEX_SIZE, mNodeSize, &done) ||
      done != mNodeSize) {
    return Fail();
  }
  PutU32(record + INDEX_SIZE + mNodeSize, Crc32(record, INDEX_SIZE + mNodeSize, mHeaderChecksum));
  mSlotState[index] = SAVED;
  mPending.push_back(index);
  mIsUnsynced = true;
  mSavedCount++;
  return mWrites.size() < WRITE_CHUNK || WriteOut();
}

bool cJournal::Hold(uint32_t index, const uint8_t* bytes, cStream* tree) {
  if (!Save(index, tree)) return false;
  const uint32_t position = HeldPosition(index);
  if (position == mHeldCount) {
    if (IsHoldFull()) return Fail();
    mHeldIndex[mHeldCount++] = index;
  }
  std::memcpy(mHeldBytes.data() + static_cast<size_t>(position) * mNodeSize, bytes, mNodeSize);
  return true;
}

const uint8_t* cJournal::FindHeld(uint32_t index) const {
  const uint32_t position = HeldPosition(index);
  return position < mHeldCount ? mHeldBytes.data() + static_cast<size_t>(position) * mNodeSize : nullptr;
}

// Only slots saved since Attach can be held, so most lookups end at the slot's state.
uint32_t cJournal::HeldPosition(uint32_t index) const {
  if (mHeldCount == 0 || index >= mCommittedCount || mSlotState[index] == NOT_SAVED) return mHeldCount;
  uint32_t position = 0;
  while (position < mHeldCount && mHeldIndex[position] != index) position++;
  return position;
}

bool cJournal::Sync() {
  if (!IsAttached()) return true;
  if (mHasFailed) return false;
  if (!mIsUnsynced) return true;
  if (!WriteOut() || !mFile.Sync()) return Fail();
  // A new journal's name must be durable before any slot relies on it.
  if (mIsDirectoryUnsynced && !cPlatformFile::SyncDirectoryOf(mName.c_str())) return Fail();
  mIsDirectoryUnsynced = false;
  mIsUnsynced = false;
  mSyncCount++;
  for (uint32_t index : mPending) mSlotState[index] = DURABLE;
  mPending.clear();
  return true;
}

// A held slot that fails to reach the tree stays held, so that reads still see its newest bytes.
bool cJournal::Release(cStream* tree) {
  if (!Sync()) return false;
  for (uint32_t i = 0; i < mHeldCount; i++) {
    if (!tree->Seek(SlotOffset(mHeaderSize, mNodeSize, mHeldIndex[i])) ||
        !tree->Write(mHeldBytes.data() + static_cast<size_t>(i) * mNodeSize, mNodeSize)) {
      return Fail();
    }
  }
  mHeldCount = 0;
  return true;
}

bool cJournal::ProtectHeader(const uint8_t* header, uint32_t length) {
  if (!IsAttached()) return true;
  if (mHasFailed) return false;
  length = std::min(length, mHeaderSize);
  if (!mFile.IsOpen() && std::memcmp(header, mCommittedHeader.data(), length) == 0) return true;
  if (!mFile.IsOpen() && !Start()) return false;
  return Sync();
}

bool cJournal::Commit(uint32_t nodeCount, const uint8_t* header, uint32_t length) {
  if (!IsAttached()) return true;
  if (mHasFailed || mHeldCount != 0) return false;
  if (mFile.IsOpen()) {
    mFile.Close();
    if (!RemoveDurably(mName)) return Fail();
  }
  std::memcpy(mCommittedHeader.data(), header, std::min(length, mHeaderSize));
  mCommittedCount = nodeCount;
  mSlotState.assign(nodeCount, NOT_SAVED);
  mPending.clear();
  mIsUnsynced = false;
  mIsDirectoryUnsynced = false;
  return true;
}

void cJournal::SetEnabled(bool enabled) { gEnabled = enabled; }

std::string cJournal::NameOf(const char* treeName) { return std::string(treeName) + ".journal"; }

bool cJournal::Exists(const char* treeName) { return cPlatformFile::Exists(NameOf(treeName).c_str()); }

// The journal is looked for while the stream holds the file, so that no writer is between two commits.
bool cJournal::OpenRolledBack(cStream* stream, const char* treeName) {
  if (!stream->Open(treeName, cPlatformFile::OPEN_EXISTING)) return false;
  if (!Exists(treeName)) return true;
  stream->Close();
  return Rollback(treeName) && stream->Open(treeName, cPlatformFile::OPEN_EXISTING) && !Exists(treeName);
}

bool cJournal::Rollback(const char* treeName) {
  const std::string name = NameOf(treeName);
  if (!Exists(treeName)) return true;
  // Holding the tree file exclusively means that no writer adds to the journal meanwhile.
  cPlatformFile tree;
  cPlatformFile journal;
  sHotJournal hot{};
  if (!tree.Open(treeName, true, cPlatformFile::OPEN_EXISTING) ||
      !journal.Open(name.c_str(), false, cPlatformFile::OPEN_EXISTING) || !journal.GetSize(&hot.size)) {
    return false;
  }
  eVerdict verdict = ReadHeader(journal, &hot);
  if (verdict == TORN) {
    journal.Close();
    return RemoveDurably(name);
  }
  if (verdict == HOT) verdict = JudgeTree(tree, hot);
  if (verdict != HOT || !RestoreSlots(journal, tree, hot) || !tree.Seek(0, cPlatformFile::FILE_BEGIN, nullptr) ||
      !WriteWhole(tree, hot.headerArea.data(), hot.headerSize) ||
      !tree.Truncate(SlotOffset(hot.headerSize, hot.nodeSize, hot.committedCount)) || !tree.Sync()) {
    return false;
  }
  journal.Close();
  return RemoveDurably(name);
}

bool cJournal::Discard(const char* treeName) { return !Exists(treeName) || RemoveDurably(NameOf(treeName)); }

bool cJournal::Start() {
  if (!mFile.Open(mName.c_str(), true, cPlatformFile::CREATE_ALWAYS)) return Fail();
  mWrites.resize(HeaderLength(mHeaderSize));
  uint8_t* header = mWrites.data();
  PutU32(header, MAGIC);
  PutU32(header + 4, VERSION);
  PutU32(header + 8, mNodeSize);
  PutU32(header + 12, mHeaderSize);
  PutU32(header + 16, mCommittedCount);
  std::memcpy(header + FIXED_HEADER_SIZE, mCommittedHeader.data(), mHeaderSize);
  mHeaderChecksum = Crc32(header, FIXED_HEADER_SIZE + mHeaderSize, 0);
  PutU32(header + FIXED_HEADER_SIZE + mHeaderSize, mHeaderChecksum);
  mIsUnsynced = true;
  mIsDirectoryUnsynced = true;
  return true;
}

bool cJournal::WriteOut() {
  if (mWrites.empty()) return true;
  const bool written = WriteWhole(mFile, mWrites.data(), static_cast<uint32_t>(mWrites.size()));
  mWrites.clear();
  return written || Fail();
}

bool cJournal::Fail() {
  mHasFailed = true;
  return false;
}
