#include "journal/cJournalRecovery.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "header/cTreeHeader.h"
#include "journal/cJournalFile.h"
#include "journal/cJournalReader.h"
#include "journal/cJournalView.h"
#include "platform/cPlatformFile.h"
#include "stream/cIOStream.h"
#include "stream/cInputStream.h"

namespace {

enum eVerdict {
  CONSISTENT,  // no journal, and the file is not marked
  HOT,         // the journal of this file's last commit: roll back with it
  FINISHED,    // its commit completed: the file stands as it is
  STALE,       // never to be applied
  MISSING,     // the file is marked, and there is no journal
};

struct sVerdict {
  eVerdict kind;
  bool isMarked;       // the file's intact header record carries the mark
  bool restoresSlots;  // of a hot journal: slots may have been overwritten, so their committed bytes go back
  std::string why;
};

bool IsMarkByte(size_t offset) {
  return offset >= cJournalFile::MARK_AT && offset < cJournalFile::MARK_AT + cJournalFile::MARK_SIZE;
}

// The file's area is `old` but for the mark.
bool EqualsApartFromMark(const std::vector<uint8_t>& area, const std::vector<uint8_t>& old) {
  for (size_t i = 0; i < old.size(); i++) {
    if (area[i] != old[i] && !IsMarkByte(i)) return false;
  }
  return true;
}

// The file's area is what the commit wrote: its bytes, and `old` behind them.
bool IsCommitted(const std::vector<uint8_t>& area, const std::vector<uint8_t>& old, const std::vector<uint8_t>& next) {
  for (size_t i = 0; i < old.size(); i++) {
    if (area[i] != (i < next.size() ? next[i] : old[i])) return false;
  }
  return true;
}

// Every byte of the file's area is the old or the new one: a header write that the crash cut.
bool IsTornBetween(const std::vector<uint8_t>& area, const std::vector<uint8_t>& old, const std::vector<uint8_t>& next) {
  for (size_t i = 0; i < old.size(); i++) {
    if (area[i] != old[i] && (i >= next.size() || area[i] != next[i]) && !IsMarkByte(i)) return false;
  }
  return true;
}

// The journal holds every batch that a file of this mark relies on: the one the mark counts, or one more
// that was sealed before the mark caught up.
bool CoversTheMark(uint32_t sealed, uint16_t mark) {
  return sealed >= 1 && (cJournalFile::MarkOf(sealed) == mark || cJournalFile::MarkOf(sealed - 1) == mark);
}

sVerdict Judge(cJournalReader::eState state, const cJournalReader& journal, const std::vector<uint8_t>& area,
               int64_t fileSize) {
  const bool intact = area.size() >= cTreeHeader::RECORD_SIZE && cTreeHeader::HasValidChecksum(area.data());
  const uint16_t mark = intact ? cJournalFile::GetMark(area.data()) : 0;
  const bool marked = mark != 0;
  if (state == cJournalReader::ABSENT) {
    if (!marked) return {CONSISTENT, false, false, ""};
    return {MISSING, true, false, "the file was left in the middle of a change and its journal is missing"};
  }
  if (state == cJournalReader::DAMAGED) return {STALE, marked, false, "the journal is damaged: " + journal.GetProblem()};
  const std::vector<uint8_t>& old = journal.GetCommittedHeader();
  const std::vector<uint8_t>& next = journal.GetCommitHeader();
  const char* foreign = "the journal belongs to another commit or another file";
  if (area.size() < old.size() || fileSize < journal.GetCommittedSize()) return {STALE, marked, false, foreign};
  if (!next.empty() && IsCommitted(area, old, next)) return {FINISHED, false, false, ""};
  if (EqualsApartFromMark(area, old)) {
    if (!marked || CoversTheMark(journal.GetSealedBatches(), mark)) return {HOT, marked, marked, ""};
    return {STALE, marked, false, "the journal is cut short of the batches the file relies on"};
  }
  if (!intact && !next.empty() && IsTornBetween(area, old, next)) return {HOT, false, true, ""};
  return {STALE, marked, false, foreign};
}

// Slots first, made durable, then the header area, which clears the mark, then the committed length.
bool RollBack(cStream& tree, cJournalReader& journal, bool restoresSlots) {
  const uint32_t nodeSize = journal.GetNodeSize();
  std::vector<uint8_t> bytes(nodeSize);
  if (restoresSlots) {
    for (const cJournalReader::sSlot& slot : journal.GetSlots()) {
      if (!journal.ReadSlot(slot, 0, bytes.data(), nodeSize) ||
          !tree.Seek(cJournalFile::SlotOffset(journal.GetHeaderSize(), nodeSize, slot.index)) ||
          !tree.Write(bytes.data(), nodeSize)) {
        return false;
      }
    }
    if (!tree.Sync()) return false;
  }
  const std::vector<uint8_t>& header = journal.GetCommittedHeader();
  return tree.Seek(0) && tree.Write(header.data(), static_cast<uint32_t>(header.size())) &&
         tree.Truncate(journal.GetCommittedSize()) && tree.Sync();
}

// Renames a journal that is never to be applied, durably.
bool SetAside(const std::string& name) {
  const std::string aside = cJournalFile::StaleNameOf(name);
  return cPlatformFile::Replace(name.c_str(), aside.c_str(), nullptr) && cPlatformFile::SyncDirectoryOf(aside.c_str());
}

// The first `length` bytes of the file of `size` bytes, or as many as it has.
bool ReadArea(cStream& tree, int64_t size, uint32_t length, std::vector<uint8_t>& area) {
  area.resize(static_cast<size_t>(std::min<int64_t>(size, length)));
  uint32_t done = 0;
  const uint32_t count = static_cast<uint32_t>(area.size());
  return count == 0 || (tree.Seek(0) && tree.Read(area.data(), count, &done) && done == count);
}

}  // namespace

cJournalRecovery::sOpening cJournalRecovery::Open(const char* treeName, bool readOnly, cFileLocks* locks) {
  sOpening opening;
  std::unique_ptr<cStream> tree(readOnly ? static_cast<cStream*>(new cInputStream) : new cIOStream);
  if (locks != nullptr) tree->SetSharing(readOnly ? cPlatformFile::BESIDE_WRITER : cPlatformFile::BESIDE_READERS);
  if (!tree->Open(treeName, cPlatformFile::OPEN_EXISTING)) return opening;
  const std::string name = cJournalFile::NameOf(treeName);
  std::unique_ptr<cJournalReader> journal(new cJournalReader);
  const cJournalReader::eState state = journal->Read(name);
  if (state == cJournalReader::UNREADABLE) {
    opening.mNote = "the journal " + name + " cannot be read";
    return opening;
  }
  std::vector<uint8_t> area;
  const uint32_t length = state == cJournalReader::INTACT ? journal->GetHeaderSize() : cTreeHeader::RECORD_SIZE;
  const int64_t size = tree->GetSize();
  if (size < 0 || !ReadArea(*tree, size, length, area)) return opening;
  const sVerdict verdict = Judge(state, *journal, area, size);
  switch (verdict.kind) {
    case CONSISTENT:
      break;
    case MISSING:
      opening.mNote = verdict.why + " (" + name + ")";
      opening.mIsRefused = true;
      return opening;
    case STALE:
      journal->Close();
      if (readOnly) {
        opening.mNote = verdict.why + "; it is not applied and stays as " + name;
      } else if (SetAside(name)) {
        opening.mNote = verdict.why + "; it is not applied and was set aside as " + cJournalFile::StaleNameOf(name);
      } else {
        opening.mNote = verdict.why + "; it cannot be set aside as " + cJournalFile::StaleNameOf(name);
        return opening;
      }
      if (verdict.isMarked) {
        opening.mNote += "; the file was left in the middle of a change and needs its own journal";
        opening.mIsRefused = true;
        return opening;
      }
      break;
    case FINISHED:
      journal->Close();  // a read-only open leaves it to a read-write one to remove
      if (!readOnly && !cJournalFile::RemoveDurably(name)) return opening;
      break;
    case HOT:
      opening.mNote = "the last change was not committed: ";
      if (readOnly) {
        opening.mNote += "read as of the last commit through " + name;
        if (verdict.restoresSlots) tree.reset(new cJournalView(std::move(tree), std::move(journal)));
        break;
      }
      if (locks != nullptr && (!locks->LockExclusive() || !locks->BumpCounter())) {
        locks->UnlockExclusive();
        return opening;
      }
      {
        const bool rolledBack = RollBack(*tree, *journal, verdict.restoresSlots);
        journal->Close();
        const bool removed = rolledBack && cJournalFile::RemoveDurably(name);
        if (locks != nullptr) locks->UnlockExclusive();
        if (!removed) return opening;
      }
      opening.mNote += "rolled back to the last commit";
      break;
  }
  opening.mStream = std::move(tree);
  return opening;
}

bool cJournalRecovery::Rollback(const char* treeName, std::string* note, cFileLocks* locks) {
  if (!Exists(treeName)) return true;
  const sOpening opening = Open(treeName, false, locks);
  if (note != nullptr) *note = opening.mNote;
  return opening.mStream != nullptr;
}

bool cJournalRecovery::Exists(const char* treeName) {
  return cPlatformFile::Exists(cJournalFile::NameOf(treeName).c_str());
}

bool cJournalRecovery::Discard(const char* treeName) {
  return !Exists(treeName) || cJournalFile::RemoveDurably(cJournalFile::NameOf(treeName));
}
