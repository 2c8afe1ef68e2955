// A journal file read back and checked: its header, then its records as far as their checksum chain holds.
// Only sealed batches count: records behind the last seal belong to a batch whose sync never completed, so
// nothing relied on them. A record that passes its checksum but breaks the format was not written by this
// library's journal, and makes the whole journal damaged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cPlatformFile.h"

class cJournalReader {
 public:
  enum eState { ABSENT, UNREADABLE, DAMAGED, INTACT };
  struct sSlot {
    uint32_t index;  // the slot
    int64_t offset;  // of its committed bytes in the journal
  };

  cJournalReader() = default;
  cJournalReader(const cJournalReader&) = delete;
  cJournalReader& operator=(const cJournalReader&) = delete;

  // Reads and checks the journal `name`; an intact one stays open (shared) for ReadSlot until Close.
  eState Read(const std::string& name);
  void Close() { mFile.Close(); }
  // Why the journal is damaged or unreadable.
  const std::string& GetProblem() const { return mProblem; }

  uint32_t GetNodeSize() const { return mNodeSize; }
  uint32_t GetHeaderSize() const { return mHeaderSize; }
  uint32_t GetCommittedCount() const { return mCommittedCount; }
  // Bytes of the tree file in the committed state.
  int64_t GetCommittedSize() const;
  // The committed header area, as it was on disk.
  const std::vector<uint8_t>& GetCommittedHeader() const { return mCommittedHeader; }
  uint32_t GetSealedBatches() const { return mSealedBatches; }
  // The header bytes of a sealed COMMIT record; empty when there is none.
  const std::vector<uint8_t>& GetCommitHeader() const { return mCommitHeader; }
  // The slots of the sealed batches, by index, each once.
  const std::vector<sSlot>& GetSlots() const { return mSlots; }
  // The saved slot of `index`; null when the journal holds none.
  const sSlot* FindSlot(uint32_t index) const;
  // `count` committed bytes of `slot`, from byte `within` of the slot on.
  bool ReadSlot(const sSlot& slot, uint32_t within, uint8_t* bytes, uint32_t count);

 private:
  eState ReadHeader();
  eState ReadRecords();
  eState Damaged(const char* problem);
  eState Unreadable();

  cPlatformFile mFile;
  int64_t mSize = 0;  // bytes of the journal file
  std::string mProblem;
  uint32_t mNodeSize = 0;
  uint32_t mHeaderSize = 0;
  uint32_t mCommittedCount = 0;
  uint32_t mChecksum = 0;  // of the header; seeds the chain
  std::vector<uint8_t> mCommittedHeader;
  uint32_t mSealedBatches = 0;
  std::vector<uint8_t> mCommitHeader;
  std::vector<sSlot> mSlots;
};
