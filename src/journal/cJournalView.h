// A tree file as of its last commit, read through its hot journal without changing either file: the
// committed header area and the committed bytes of every slot the journal saved come from the journal, all
// other slots from the file, and the file ends where the committed state ended. Read-only.
#pragma once

#include <cstdint>
#include <memory>

#include "journal/cJournalReader.h"
#include "stream/cStream.h"

class cJournalView : public cStream {
 public:
  // Takes the open tree stream and an intact journal of it, kept open.
  cJournalView(std::unique_ptr<cStream> tree, std::unique_ptr<cJournalReader> journal);

  bool Open(const char* name, int mode) override;  // refused: a view is made open
  bool Close() override;
  bool Seek(int64_t offset, int origin = cPlatformFile::FILE_BEGIN) override;
  int64_t GetPosition() override { return mPosition; }
  int64_t GetSize() override { return mJournal->GetCommittedSize(); }
  bool Read(void* buffer, uint32_t count, uint32_t* done = nullptr) override;
  // Refused: the saved slots lie in the journal, not in the file.
  bool Map(cFileMapping&, uint64_t) override { return false; }

 private:
  // Up to `count` bytes at mPosition from one place: the header area, a saved slot or the file.
  bool ReadPiece(uint8_t* bytes, uint32_t count, uint32_t* taken);

  std::unique_ptr<cStream> mTree;
  std::unique_ptr<cJournalReader> mJournal;
  int64_t mPosition = 0;
};
