/*
 * Serves reads by choosing, piece by piece, between the journal and the tree file. Read loops over
 * ReadPiece, which stops at the edge of the header area, of a slot or of the committed state, so
 * one call may mix both sources. Only mPosition says where the view stands.
 */
#include "journal/cJournalView.h"

#include <algorithm>
#include <cstring>
#include <utility>

cJournalView::cJournalView(std::unique_ptr<cStream> tree, std::unique_ptr<cJournalReader> journal)
    : mTree(std::move(tree)), mJournal(std::move(journal)) {}

bool cJournalView::Open(const char*, int) { return false; }

bool cJournalView::Close() {
  mJournal->Close();
  return mTree->Close();
}

// Only a negative target is refused, leaving the position as it was; one past the end is accepted,
// and Read then delivers nothing.
bool cJournalView::Seek(int64_t offset, int origin) {
  const int64_t base = origin == cPlatformFile::FILE_CURRENT ? mPosition : origin == cPlatformFile::FILE_END ? GetSize() : 0;
  if (base + offset < 0) return false;
  mPosition = base + offset;
  return true;
}

// The end of the committed state is the end of the file: a read there delivers nothing and fails, as a
// read-only file stream's does.
bool cJournalView::Read(void* buffer, uint32_t count, uint32_t* done) {
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  uint32_t total = 0;
  bool failed = false;
  while (!failed && total < count && mPosition < GetSize()) {
    uint32_t taken = 0;
    failed = !ReadPiece(bytes + total, count - total, &taken);
    total += taken;
    mPosition += taken;
  }
  if (done) *done = total;
  return !failed && (total != 0 || count == 0);
}

bool cJournalView::ReadPiece(uint8_t* bytes, uint32_t count, uint32_t* taken) {
  const std::vector<uint8_t>& header = mJournal->GetCommittedHeader();
  const int64_t left = GetSize() - mPosition;
  if (mPosition < static_cast<int64_t>(header.size())) {
    *taken = static_cast<uint32_t>(std::min<int64_t>(count, static_cast<int64_t>(header.size()) - mPosition));
    std::memcpy(bytes, header.data() + mPosition, *taken);
    return true;
  }
  const uint32_t nodeSize = mJournal->GetNodeSize();
  const int64_t intoSlots = mPosition - static_cast<int64_t>(header.size());
  const uint32_t index = static_cast<uint32_t>(intoSlots / nodeSize);
  const uint32_t within = static_cast<uint32_t>(intoSlots % nodeSize);
  // With a header area of 512 bytes and nodes of 4096, position 5000 is byte 392 of slot 1, so at
  // most 3704 bytes come from this piece.
  const uint32_t length = static_cast<uint32_t>(std::min<int64_t>({count, nodeSize - within, left}));
  const cJournalReader::sSlot* saved = mJournal->FindSlot(index);
  if (saved != nullptr) {
    *taken = mJournal->ReadSlot(*saved, within, bytes, length) ? length : 0;
    return *taken == length;
  }
  // Seeks each time, as pieces served from the journal do not move the tree stream.
  return mTree->Seek(mPosition) && mTree->Read(bytes, length, taken) && *taken == length;
}
