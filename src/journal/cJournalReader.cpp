/*
 * Loads a journal in one forward pass and keeps what recovery and the view need of it. Read clears
 * what an earlier call left, ReadHeader checks the sizes, and ReadRecords walks on from the file
 * position and checksum that ReadHeader leaves, so their order is fixed. Of a saved slot only the
 * index and file offset stay in memory; ReadSlot fetches its bytes later from the file, which
 * stays open only when the result is INTACT.
 */
#include "journal/cJournalReader.h"

#include <algorithm>
#include <memory>

#include "header/cRTreeHeader.h"
#include "journal/cJournalFile.h"
#include "stream/cCharStream.h"

namespace {

// The header-area and node sizes and the node count that a raw tree header record states; false when it is
// not intact.
bool ReadFigures(const uint8_t* record, uint32_t* headerSize, uint32_t* nodeSize, uint64_t* nodeCount) {
  std::unique_ptr<cCharStream> stream(new cCharStream);
  cRTreeHeader header;
  // The checksum is tested on the raw bytes, before anything is parsed from them.
  if (!cTreeHeader::HasValidChecksum(record) || !stream->Write(record, cTreeHeader::RECORD_SIZE)) return false;
  stream->SetPosition(0);
  if (!header.Read(stream.get()) || !cTreeHeader::IsValidMagic(header.mMagic)) return false;
  *headerSize = header.mHeaderSize;
  *nodeSize = header.mNodeSize;
  *nodeCount = static_cast<uint64_t>(header.mInnerNodeCount) + header.mLeafNodeCount;
  return true;
}

}  // namespace

// The offset of the slot one past the last is where the committed state ends: with 3 slots, 0 to
// 2, it is where slot 3 would start.
int64_t cJournalReader::GetCommittedSize() const {
  return cJournalFile::SlotOffset(mHeaderSize, mNodeSize, mCommittedCount);
}

// Binary search, which relies on the sort at the end of ReadRecords. With slots 2, 5 and 9 saved,
// 6 stops at 9 and gives null. The pointer is into mSlots, so the next Read invalidates it.
const cJournalReader::sSlot* cJournalReader::FindSlot(uint32_t index) const {
  const auto found = std::lower_bound(mSlots.begin(), mSlots.end(), index,
                                      [](const sSlot& slot, uint32_t wanted) { return slot.index < wanted; });
  return found != mSlots.end() && found->index == index ? &*found : nullptr;
}

bool cJournalReader::ReadSlot(const sSlot& slot, uint32_t within, uint8_t* bytes, uint32_t count) {
  // Subtracting instead of adding keeps the test from wrapping: with nodes of 4096 bytes and
  // `within` 4000, a count of 96 passes and 97 fails.
  return within <= mNodeSize && count <= mNodeSize - within &&
         mFile.Seek(slot.offset + within, cPlatformFile::FILE_BEGIN, nullptr) &&
         cJournalFile::ReadWhole(mFile, bytes, count);
}

cJournalReader::eState cJournalReader::Read(const std::string& name) {
  mFile.Close();
  mProblem.clear();
  mSealedBatches = 0;
  mCommitHeader.clear();
  mSlots.clear();
  // Tested before the open, so that a missing journal is told apart from one that cannot be
  // opened.
  if (!cPlatformFile::Exists(name.c_str())) return ABSENT;
  if (!mFile.Open(name.c_str(), false, cPlatformFile::OPEN_EXISTING) || !mFile.GetSize(&mSize)) return Unreadable();
  eState state = ReadHeader();
  if (state == INTACT) state = ReadRecords();
  if (state != INTACT) mFile.Close();
  return state;
}

// The magic and version lead every format of the journal, so another version is refused before anything
// else is read. The committed header area must be an intact tree header of the journal's sizes and count.
cJournalReader::eState cJournalReader::ReadHeader() {
  uint8_t fixed[cJournalFile::FIXED_SIZE];
  if (mSize < cJournalFile::FIXED_SIZE) return Damaged("its header is cut short");
  if (!cJournalFile::ReadWhole(mFile, fixed, cJournalFile::FIXED_SIZE)) return Unreadable();
  if (cJournalFile::GetWord(fixed + cJournalFile::MAGIC_AT) != cJournalFile::MAGIC) return Damaged("it is not a journal");
  if (cJournalFile::GetWord(fixed + cJournalFile::VERSION_AT) != cJournalFile::VERSION) {
    return Damaged("it is of another format version");
  }
  mNodeSize = cJournalFile::GetWord(fixed + cJournalFile::NODE_SIZE_AT);
  mHeaderSize = cJournalFile::GetWord(fixed + cJournalFile::HEADER_SIZE_AT);
  mCommittedCount = cJournalFile::GetWord(fixed + cJournalFile::COUNT_AT);
  // The lower bound lets ReadFigures take a whole record from the area, and cJournalView divides
  // by the node size, so zero must not pass.
  if (mHeaderSize < cTreeHeader::RECORD_SIZE || mHeaderSize > cCharStream::CAPACITY || mNodeSize == 0 ||
      mNodeSize > cCharStream::CAPACITY || mSize < cJournalFile::HeaderLength(mHeaderSize)) {
    return Damaged("its header is cut short or states impossible sizes");
  }
  // The checksum behind the area is read along with it and cut off again below, because RollBack
  // writes the whole vector and cJournalView takes its size as the start of the slots.
  mCommittedHeader.resize(mHeaderSize + cJournalFile::CHECKSUM_SIZE);
  if (!cJournalFile::ReadWhole(mFile, mCommittedHeader.data(), mHeaderSize + cJournalFile::CHECKSUM_SIZE)) {
    return Unreadable();
  }
  // Kept in mChecksum, since the first record's checksum is computed from it: records behind a
  // different header fail at once.
  mChecksum = cJournalFile::HeaderChecksum(fixed, mCommittedHeader.data(), mHeaderSize);
  if (mChecksum != cJournalFile::GetWord(mCommittedHeader.data() + mHeaderSize)) {
    return Damaged("its header fails its checksum");
  }
  mCommittedHeader.resize(mHeaderSize);
  uint32_t headerSize = 0;
  uint32_t nodeSize = 0;
  uint64_t nodeCount = 0;
  if (!ReadFigures(mCommittedHeader.data(), &headerSize, &nodeSize, &nodeCount) || headerSize != mHeaderSize ||
      nodeSize != mNodeSize || nodeCount != mCommittedCount) {
    return Damaged("its committed header is not a tree header of its sizes");
  }
  return INTACT;
}

// Walks the chain. SLOT records join the batch that the next SEAL closes; a COMMIT record is the last of its
// batch. A cut record or a broken checksum ends the chain: the batch it falls in never became durable.
cJournalReader::eState cJournalReader::ReadRecords() {
  const uint32_t slotPayload = cJournalFile::INDEX_SIZE + mNodeSize;
  // No valid payload is longer than this, so one buffer serves every record.
  const uint32_t largest = std::max(slotPayload, mHeaderSize);
  std::vector<uint8_t> record(cJournalFile::RecordLength(largest));
  std::vector<sSlot> batch;
  std::vector<uint8_t> commit;
  uint32_t previous = mChecksum;
  int64_t offset = cJournalFile::HeaderLength(mHeaderSize);
  while (mSize - offset >= cJournalFile::RecordLength(0)) {
    if (!cJournalFile::ReadWhole(mFile, record.data(), cJournalFile::RECORD_FIXED_SIZE)) return Unreadable();
    const uint32_t kind = cJournalFile::GetWord(record.data() + cJournalFile::KIND_AT);
    const uint32_t payload = cJournalFile::GetWord(record.data() + cJournalFile::LENGTH_AT);
    // The length is not yet covered by a verified checksum, so a bad one ends the chain instead of
    // making the journal damaged. The test also keeps the next read inside the buffer.
    if (payload > largest || mSize - offset < cJournalFile::RecordLength(payload)) break;
    if (!cJournalFile::ReadWhole(mFile, record.data() + cJournalFile::RECORD_FIXED_SIZE,
                                 payload + cJournalFile::CHECKSUM_SIZE)) {
      return Unreadable();
    }
    const uint32_t checksum = cJournalFile::GetWord(record.data() + cJournalFile::RECORD_FIXED_SIZE + payload);
    if (cJournalFile::RecordChecksum(record.data(), payload, previous) != checksum) break;
    previous = checksum;
    const uint8_t* body = record.data() + cJournalFile::RECORD_FIXED_SIZE;
    // Once a COMMIT is pending only its SEAL may follow, and after that seal no record at all.
    if ((!commit.empty() && kind != cJournalFile::SEAL) || !mCommitHeader.empty()) {
      return Damaged("a record follows the commit record");
    }
    if (kind == cJournalFile::SLOT) {
      if (payload != slotPayload || cJournalFile::GetWord(body) >= mCommittedCount) {
        return Damaged("a slot record is not one of the committed slots");
      }
      // Points past the record's fixed part and the index word, straight at the slot's bytes.
      batch.push_back({cJournalFile::GetWord(body), offset + cJournalFile::RECORD_FIXED_SIZE + cJournalFile::INDEX_SIZE});
    } else if (kind == cJournalFile::COMMIT) {
      if (payload < cTreeHeader::RECORD_SIZE || payload > mHeaderSize) return Damaged("a commit record is malformed");
      commit.assign(body, body + payload);
    } else if (kind == cJournalFile::SEAL) {
      // Seals count up from 1: after two sealed batches the next must carry 3.
      if (payload != cJournalFile::SEAL_SIZE || cJournalFile::GetWord(body) != mSealedBatches + 1) {
        return Damaged("its batches are out of order");
      }
      mSealedBatches++;
      // Only here does a batch count; slots and a commit still pending when the walk ends are
      // dropped with the locals.
      mSlots.insert(mSlots.end(), batch.begin(), batch.end());
      batch.clear();
      // Without a COMMIT in the batch both vectors are empty, so mCommitHeader stays empty.
      mCommitHeader.swap(commit);
      commit.clear();
    } else {
      return Damaged("a record is of an unknown kind");
    }
    offset += cJournalFile::RecordLength(payload);
  }
  // FindSlot needs this order, and it brings duplicates next to each other for the check below.
  std::sort(mSlots.begin(), mSlots.end(), [](const sSlot& a, const sSlot& b) { return a.index < b.index; });
  for (size_t i = 1; i < mSlots.size(); i++) {
    if (mSlots[i].index == mSlots[i - 1].index) return Damaged("a slot is saved twice");
  }
  return INTACT;
}

cJournalReader::eState cJournalReader::Damaged(const char* problem) {
  mProblem = problem;
  return DAMAGED;
}

// Kept apart from DAMAGED because a failed read proves nothing about the contents: recovery then
// fails the open and leaves the journal in place, where a damaged one may be renamed.
cJournalReader::eState cJournalReader::Unreadable() {
  mProblem = "it cannot be read";
  return UNREADABLE;
}
