#include "journal/cJournalRecovery.h"

#include <memory>
#include <string>
#include <vector>

#include "journal/cJournalFile.h"
#include "header/cRTreeHeader.h"
#include "platform/cPlatformFile.h"
#include "stream/cCharStream.h"

namespace {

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
bool ReadSizes(const uint8_t* record, uint32_t* headerSize, uint32_t* nodeSize) {
  std::unique_ptr<cCharStream> stream(new cCharStream);
  cRTreeHeader header;
  if (!cTreeHeader::HasValidChecksum(record) || !stream->Write(record, cTreeHeader::RECORD_SIZE)) return false;
  stream->SetPosition(0);
  if (!header.Read(stream.get()) || !cTreeHeader::IsValidMagic(header.mMagic)) return false;
  *headerSize = header.mHeaderSize;
  *nodeSize = header.mNodeSize;
  return true;
}

// The record states the journal's sizes.
bool HasSizesOf(const uint8_t* record, const sHotJournal& hot) {
  uint32_t headerSize = 0;
  uint32_t nodeSize = 0;
  return ReadSizes(record, &headerSize, &nodeSize) && headerSize == hot.headerSize && nodeSize == hot.nodeSize;
}

// Reads and judges the journal header; the magic and version lead every format of it, so another version
// is refused before anything else is read. A header that is shorter than it says or fails its checksum
// was cut by a crash before its first sync completed. The committed header area must be an intact tree
// header of the journal's sizes.
eVerdict ReadHeader(cPlatformFile& journal, sHotJournal* hot) {
  uint8_t fixed[cJournalFile::FIXED_SIZE];
  if (hot->size < cJournalFile::LEAD_SIZE) return TORN;
  if (!cJournalFile::ReadWhole(journal, fixed, cJournalFile::LEAD_SIZE)) return UNREADABLE;
  const bool ours = cJournalFile::GetWord(fixed + cJournalFile::MAGIC_AT) == cJournalFile::MAGIC;
  if (ours && cJournalFile::GetWord(fixed + cJournalFile::VERSION_AT) != cJournalFile::VERSION) return FOREIGN;
  if (hot->size < cJournalFile::FIXED_SIZE) return TORN;
  const uint32_t rest = cJournalFile::FIXED_SIZE - cJournalFile::LEAD_SIZE;
  if (!cJournalFile::ReadWhole(journal, fixed + cJournalFile::LEAD_SIZE, rest)) return UNREADABLE;
  hot->nodeSize = cJournalFile::GetWord(fixed + cJournalFile::NODE_SIZE_AT);
  hot->headerSize = cJournalFile::GetWord(fixed + cJournalFile::HEADER_SIZE_AT);
  if (hot->headerSize > cCharStream::CAPACITY || hot->size < cJournalFile::HeaderLength(hot->headerSize)) return TORN;
  hot->headerArea.resize(hot->headerSize + cJournalFile::CHECKSUM_SIZE);
  if (!cJournalFile::ReadWhole(journal, hot->headerArea.data(), hot->headerSize + cJournalFile::CHECKSUM_SIZE)) {
    return UNREADABLE;
  }
  hot->checksum = cJournalFile::HeaderChecksum(fixed, hot->headerArea.data(), hot->headerSize);
  if (hot->checksum != cJournalFile::GetWord(hot->headerArea.data() + hot->headerSize)) return TORN;
  hot->headerArea.resize(hot->headerSize);
  hot->committedCount = cJournalFile::GetWord(fixed + cJournalFile::COUNT_AT);
  const bool fits = ours && hot->nodeSize > 0 && hot->headerSize >= cTreeHeader::RECORD_SIZE &&
                    HasSizesOf(hot->headerArea.data(), *hot);
  return fits ? HOT : FOREIGN;
}

// The tree file must be the journal's: at least as long as the committed state, since committed slots are
// only ever overwritten, and of the same sizes unless its header record is torn (which the journal undoes).
eVerdict JudgeTree(cPlatformFile& tree, const sHotJournal& hot) {
  int64_t size = 0;
  uint8_t record[cTreeHeader::RECORD_SIZE];
  if (!tree.GetSize(&size)) return UNREADABLE;
  if (size < cJournalFile::SlotOffset(hot.headerSize, hot.nodeSize, hot.committedCount)) return FOREIGN;
  if (!tree.Seek(0, cPlatformFile::FILE_BEGIN, nullptr) || !cJournalFile::ReadWhole(tree, record, sizeof record)) {
    return UNREADABLE;
  }
  uint32_t headerSize = 0;
  uint32_t nodeSize = 0;
  const bool intact = ReadSizes(record, &headerSize, &nodeSize);
  return !intact || (headerSize == hot.headerSize && nodeSize == hot.nodeSize) ? HOT : FOREIGN;
}

// Writes back every slot record up to the first that is cut or fails its checksum: that one and all after it
// belong to a batch whose sync never completed, so their slots still hold the committed bytes.
bool RestoreSlots(cPlatformFile& journal, cPlatformFile& tree, const sHotJournal& hot) {
  const uint32_t length = cJournalFile::RecordLength(hot.nodeSize);
  std::vector<uint8_t> record(length);
  for (int64_t offset = cJournalFile::HeaderLength(hot.headerSize); hot.size - offset >= length; offset += length) {
    if (!cJournalFile::ReadWhole(journal, record.data(), length)) return false;
    const uint32_t index = cJournalFile::GetWord(record.data());
    const uint32_t checksum = cJournalFile::GetWord(record.data() + cJournalFile::INDEX_SIZE + hot.nodeSize);
    if (cJournalFile::RecordChecksum(record.data(), hot.nodeSize, hot.checksum) != checksum ||
        index >= hot.committedCount) {
      return true;
    }
    if (!tree.Seek(cJournalFile::SlotOffset(hot.headerSize, hot.nodeSize, index), cPlatformFile::FILE_BEGIN, nullptr) ||
        !cJournalFile::WriteWhole(tree, record.data() + cJournalFile::INDEX_SIZE, hot.nodeSize)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool cJournalRecovery::Exists(const char* treeName) {
  return cPlatformFile::Exists(cJournalFile::NameOf(treeName).c_str());
}

bool cJournalRecovery::OpenRolledBack(cStream* stream, const char* treeName) {
  if (!stream->Open(treeName, cPlatformFile::OPEN_EXISTING)) return false;
  if (!Exists(treeName)) return true;
  stream->Close();
  return Rollback(treeName) && stream->Open(treeName, cPlatformFile::OPEN_EXISTING) && !Exists(treeName);
}

bool cJournalRecovery::Rollback(const char* treeName) {
  const std::string name = cJournalFile::NameOf(treeName);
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
    return cJournalFile::RemoveDurably(name);
  }
  if (verdict == HOT) verdict = JudgeTree(tree, hot);
  if (verdict != HOT || !RestoreSlots(journal, tree, hot) || !tree.Seek(0, cPlatformFile::FILE_BEGIN, nullptr) ||
      !cJournalFile::WriteWhole(tree, hot.headerArea.data(), hot.headerSize) ||
      !tree.Truncate(cJournalFile::SlotOffset(hot.headerSize, hot.nodeSize, hot.committedCount)) || !tree.Sync()) {
    return false;
  }
  journal.Close();
  return cJournalFile::RemoveDurably(name);
}

bool cJournalRecovery::Discard(const char* treeName) {
  return !Exists(treeName) || cJournalFile::RemoveDurably(cJournalFile::NameOf(treeName));
}
