#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "journal/cJournal.h"
#include "journal/cJournalFile.h"
#include "journal/cJournalRecovery.h"
#include "header/cRTreeHeader.h"
#include "common/cCrc32.h"
#include "platform/cFaultInjector.h"
#include "platform/cPlatformFile.h"
#include "stream/cCharStream.h"
#include "stream/cIOStream.h"
#include "stream/cInputStream.h"

namespace {

const uint32_t HEADER_SIZE = 512;
const uint32_t NODE_SIZE = 64;
const uint32_t WRITTEN_PREFIX = 260 + 4 + 4 * 2;  // record and extension of a two-dimensional header
const uint32_t COMMITTED = 4;                     // node slots of the committed state
const uint32_t JOURNAL_HEADER_LENGTH = 20 + HEADER_SIZE + 4;
const uint32_t SLOT_RECORD_LENGTH = 8 + 4 + NODE_SIZE + 4;
const uint32_t SEAL_RECORD_LENGTH = 8 + 4 + 4;
const uint32_t MARK_AT = 258;
const char* const TREE = "tree";
const char* const JOURNAL = "tree.journal";
const char* const STALE = "tree.journal.stale";

// A header area of the test's sizes whose record counts `nodes` nodes and `leafItems` leaf items.
std::string HeaderArea(uint32_t leafItems, uint32_t nodes = COMMITTED, uint32_t nodeSize = NODE_SIZE) {
  cRTreeHeader header;
  header.CreateSpaceDescriptor(2, 32);
  header.mHeaderSize = HEADER_SIZE;
  header.SetNodeSize(nodeSize);
  header.mInnerNodeCount = 1;
  header.mLeafNodeCount = nodes - 1;
  header.mLeafItemCount = leafItems;
  std::unique_ptr<cCharStream> stream(new cCharStream);
  EXPECT_TRUE(header.Write(stream.get()) && header.WriteExtension(stream.get()));
  std::string area(reinterpret_cast<const char*>(stream->GetBuffer()), stream->GetLength());
  EXPECT_EQ(area.size(), WRITTEN_PREFIX);
  area.resize(HEADER_SIZE, '\0');
  return area;
}

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

std::string SlotOf(const std::string& file, uint32_t index) {
  return file.substr(HEADER_SIZE + index * NODE_SIZE, NODE_SIZE);
}

void PutU32(std::string& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

uint32_t GetU32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 0; i < 4; i++) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
  return value;
}

uint16_t MarkOf(const std::string& file) {
  return static_cast<uint16_t>(static_cast<uint8_t>(file[MARK_AT]) | static_cast<uint8_t>(file[MARK_AT + 1]) << 8);
}

// Recomputes the journal header's checksum after a field was changed, and the chain of records behind it.
void Reseal(std::string& journal) {
  PutU32(journal, JOURNAL_HEADER_LENGTH - 4, Crc32(Bytes(journal), JOURNAL_HEADER_LENGTH - 4, 0));
  uint32_t previous = GetU32(journal, JOURNAL_HEADER_LENGTH - 4);
  for (size_t at = JOURNAL_HEADER_LENGTH; at + 12 <= journal.size();) {
    const uint32_t payload = GetU32(journal, at + 4);
    if (at + 12 + payload > journal.size()) break;
    previous = Crc32(Bytes(journal) + at, 8 + payload, previous);
    PutU32(journal, at + 8 + payload, previous);
    at += 12 + payload;
  }
}

// A tree file of a header area and COMMITTED slots, its own read-write stream, and a journal attached to it.
class JournalTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Restart();
  }

  void TearDown() override {
    cFaultInjector::Disarm();
    Crash();
    TempDirTest::TearDown();
  }

  // Back to a committed file of `committed` slots without a journal, the stream open and the journal attached.
  void Restart(uint32_t committed = COMMITTED) {
    Crash();
    std::remove(JOURNAL);
    std::remove(STALE);
    mCommitted = HeaderArea(0, committed);
    for (uint32_t i = 0; i < committed; i++) mCommitted += std::string(NODE_SIZE, static_cast<char>('a' + i % 26));
    PutFile(TREE, mCommitted);
    ASSERT_TRUE(mTree.Open(TREE, cPlatformFile::OPEN_EXISTING));
    mJournal.Attach(TREE, HEADER_SIZE, NODE_SIZE, committed, Bytes(mCommitted));
  }

  // The tree file as its own stream reads it: where the stream holds the file, a second open is refused.
  std::string TreeBytes() {
    std::string bytes(static_cast<size_t>(mTree.GetSize()), '\0');
    uint32_t done = 0;
    EXPECT_TRUE(mTree.Seek(0) && mTree.Read(&bytes[0], static_cast<uint32_t>(bytes.size()), &done));
    bytes.resize(done);
    return bytes;
  }

  void WriteAt(uint32_t offset, const std::string& bytes) {
    ASSERT_TRUE(mTree.Seek(offset));
    ASSERT_TRUE(mTree.Write(bytes.data(), static_cast<uint32_t>(bytes.size())));
  }
  void WriteSlot(uint32_t index, char fill) { WriteAt(HEADER_SIZE + index * NODE_SIZE, std::string(NODE_SIZE, fill)); }

  // Saves `slots` in one batch, then overwrites them, as an eviction does.
  void Evict(std::initializer_list<uint32_t> slots, char fill) {
    for (uint32_t index : slots) ASSERT_TRUE(mJournal.Save(index, &mTree));
    ASSERT_TRUE(mJournal.Sync(&mTree));
    for (uint32_t index : slots) WriteSlot(index, fill);
  }

  // The header area becomes `header`, protected first; of a torn write only the first TORN_LENGTH bytes land.
  static const uint32_t TORN_LENGTH = 200;
  void ReplaceHeader(const std::string& header, bool torn = false) {
    ASSERT_TRUE(mJournal.ProtectHeader(Bytes(header), static_cast<uint32_t>(header.size()), &mTree));
    WriteAt(0, torn ? header.substr(0, TORN_LENGTH) : header);
  }

  // The process ends here, without a commit.
  void Crash() {
    mJournal.Detach();
    mTree.Close();
  }

  // What a read-write open (a read-only one with `readOnly`) does with the journal; true when it opens.
  bool Recover(bool readOnly = false) {
    cJournalRecovery::sOpening opening = cJournalRecovery::Open(TREE, readOnly);
    mNote = opening.mNote;
    mIsRefused = opening.mIsRefused;
    return opening.mStream != nullptr;
  }

  std::string mCommitted;  // the tree file as committed
  cIOStream mTree;
  cJournal mJournal;
  std::string mNote;        // of the last Recover
  bool mIsRefused = false;  // by the last Recover
};

TEST_F(JournalTest, OnlyCommittedSlotsNeedSavingAndOnlyOnce) {
  for (uint32_t index = 0; index < COMMITTED; index++) {
    EXPECT_TRUE(mJournal.NeedsSave(index)) << index;
    EXPECT_FALSE(mJournal.MayOverwrite(index)) << index;
  }
  for (uint32_t index : {COMMITTED, COMMITTED + 7}) {
    EXPECT_FALSE(mJournal.NeedsSave(index)) << index;
    EXPECT_TRUE(mJournal.MayOverwrite(index)) << index;
  }
  ASSERT_TRUE(mJournal.Save(1, &mTree));
  EXPECT_FALSE(mJournal.NeedsSave(1));
  EXPECT_FALSE(mJournal.MayOverwrite(1)) << "saved but not yet durable";
  ASSERT_TRUE(mJournal.Sync(&mTree));
  EXPECT_TRUE(mJournal.MayOverwrite(1));
  ASSERT_TRUE(mJournal.Save(1, &mTree));
  ASSERT_TRUE(mJournal.Save(COMMITTED, &mTree));
  EXPECT_EQ(mJournal.GetSavedCount(), 1u);
}

TEST_F(JournalTest, OneSyncMakesABatchDurable) {
  for (uint32_t index : {0, 2, 3}) ASSERT_TRUE(mJournal.Save(index, &mTree));
  EXPECT_EQ(mJournal.GetSyncCount(), 0u);
  ASSERT_TRUE(mJournal.Sync(&mTree));
  EXPECT_EQ(mJournal.GetSyncCount(), 1u);
  for (uint32_t index : {0, 2, 3}) EXPECT_TRUE(mJournal.MayOverwrite(index)) << index;
  ASSERT_TRUE(mJournal.Sync(&mTree));
  EXPECT_EQ(mJournal.GetSyncCount(), 1u) << "nothing pending, nothing to sync";
  ASSERT_TRUE(mJournal.Save(1, &mTree));
  ASSERT_TRUE(mJournal.Sync(&mTree));
  EXPECT_EQ(mJournal.GetSyncCount(), 2u);
}

// Before a batch's slots may be overwritten, the file's mark counts the batches, durably; a batch of the
// header's COMMIT record alone leaves it, and the committed header area has none.
TEST_F(JournalTest, EveryBatchOfSlotsIsSealedAndCountedByTheMark) {
  EXPECT_EQ(MarkOf(TreeBytes()), 0u);
  Evict({0, 2}, 'x');
  EXPECT_EQ(MarkOf(TreeBytes()), 1u);
  Evict({1}, 'y');
  EXPECT_EQ(MarkOf(TreeBytes()), 2u);
  ASSERT_TRUE(mJournal.ProtectHeader(Bytes(HeaderArea(9)), HEADER_SIZE, &mTree));
  EXPECT_EQ(MarkOf(TreeBytes()), 2u);
  Crash();
  const std::string journal = GetFile(JOURNAL);
  const size_t commitRecord = 8 + HEADER_SIZE + 4;
  ASSERT_EQ(journal.size(), JOURNAL_HEADER_LENGTH + 3 * SLOT_RECORD_LENGTH + 3 * SEAL_RECORD_LENGTH + commitRecord);
  const size_t firstSeal = JOURNAL_HEADER_LENGTH + 2 * SLOT_RECORD_LENGTH;
  EXPECT_EQ(GetU32(journal, JOURNAL_HEADER_LENGTH), 1u) << "a slot record";
  EXPECT_EQ(GetU32(journal, JOURNAL_HEADER_LENGTH + 8), 0u) << "of slot 0";
  EXPECT_EQ(GetU32(journal, firstSeal), 2u) << "a seal";
  EXPECT_EQ(GetU32(journal, firstSeal + 8), 1u) << "of batch 1";
  EXPECT_EQ(GetU32(journal, firstSeal + SEAL_RECORD_LENGTH + SLOT_RECORD_LENGTH + SEAL_RECORD_LENGTH), 3u)
      << "the commit record";
}

TEST_F(JournalTest, NoJournalFileUntilACommittedSlotOrTheHeaderIsAtStake) {
  ASSERT_TRUE(mJournal.Save(COMMITTED, &mTree));
  WriteSlot(COMMITTED, 'n');
  ASSERT_TRUE(mJournal.ProtectHeader(Bytes(mCommitted), HEADER_SIZE, &mTree)) << "the header area as committed";
  ASSERT_TRUE(mJournal.Sync(&mTree));
  EXPECT_FALSE(cPlatformFile::Exists(JOURNAL));
  EXPECT_EQ(mJournal.GetSyncCount(), 0u);
  ASSERT_TRUE(mJournal.Commit(COMMITTED + 1, Bytes(mCommitted), HEADER_SIZE));
  EXPECT_FALSE(cPlatformFile::Exists(JOURNAL));
  ASSERT_TRUE(mJournal.Save(0, &mTree));
  EXPECT_TRUE(cPlatformFile::Exists(JOURNAL));
}

TEST_F(JournalTest, DetachedJournalProtectsNothing) {
  cJournal detached;
  EXPECT_FALSE(detached.NeedsSave(0));
  EXPECT_TRUE(detached.MayOverwrite(0));
  EXPECT_TRUE(detached.Save(0, &mTree));
  EXPECT_TRUE(detached.Sync(&mTree));
  EXPECT_TRUE(detached.ProtectHeader(Bytes(HeaderArea(1)), HEADER_SIZE, &mTree));
  EXPECT_TRUE(detached.Commit(1, Bytes(HeaderArea(1)), HEADER_SIZE));
  EXPECT_FALSE(cPlatformFile::Exists(JOURNAL));
}

TEST_F(JournalTest, RollbackRestoresTheCommittedState) {
  Evict({1, 3}, 'x');
  WriteSlot(COMMITTED, 'n');
  WriteSlot(COMMITTED + 1, 'n');
  Crash();
  ASSERT_TRUE(Recover());
  EXPECT_EQ(GetFile(TREE), mCommitted);
  EXPECT_FALSE(cPlatformFile::Exists(JOURNAL));
  EXPECT_EQ(mNote, "the last change was not committed: rolled back to the last commit");
}

// A header write that the crash cut is undone; a whole one is the new commit, whose nodes were durable
// before it, so the journal only goes.
struct HeaderWriteCase {
  const char* label;
  bool written, torn;
  bool keepsTheNewCommit;
};
const HeaderWriteCase kHeaderWrites[] = {
    {"protected, not written", false, false, false},
    {"written in part", true, true, false},
    {"written whole", true, false, true},
};

TEST_F(JournalTest, HeaderWriteIsUndoneWhenCutAndKeptWhenWhole) {
  for (const auto& c : kHeaderWrites) {
    for (const bool slotsToo : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (slotsToo ? ", after an eviction" : ", the header alone"));
      Restart();
      if (slotsToo) Evict({1}, 'x');
      WriteSlot(COMMITTED, 'n');
      const std::string header = HeaderArea(7, COMMITTED + 1);
      if (c.written) {
        ReplaceHeader(header, c.torn);
      } else {
        ASSERT_TRUE(mJournal.ProtectHeader(Bytes(header), HEADER_SIZE, &mTree));
      }
      EXPECT_TRUE(cPlatformFile::Exists(JOURNAL));
      Crash();
      const std::string before = GetFile(TREE);
      ASSERT_TRUE(Recover());
      EXPECT_EQ(GetFile(TREE), c.keepsTheNewCommit ? before : mCommitted);
      EXPECT_FALSE(cPlatformFile::Exists(JOURNAL));
      EXPECT_FALSE(cPlatformFile::Exists(STALE));
    }
  }
}

TEST_F(JournalTest, WithoutJournalRecoveryLeavesAnUnmarkedFileAlone) {
  WriteSlot(COMMITTED, 'n');
  Crash();
  ASSERT_TRUE(Recover());
  EXPECT_EQ(GetFile(TREE), mCommitted + std::string(NODE_SIZE, 'n'));
  EXPECT_EQ(mNote, "");
}

TEST_F(JournalTest, CommitMakesTheNewStateTheOneRolledBackTo) {
  Evict({0}, 'x');
  WriteSlot(COMMITTED, 'n');
  const std::string headerStart = HeaderArea(5, COMMITTED + 1).substr(0, WRITTEN_PREFIX);  // a Close writes no padding
  ASSERT_TRUE(mJournal.ProtectHeader(Bytes(headerStart), WRITTEN_PREFIX, &mTree));
  WriteAt(0, headerStart);
  EXPECT_EQ(MarkOf(TreeBytes()), 0u) << "the header write clears the mark";
  ASSERT_TRUE(mTree.Sync());
  ASSERT_TRUE(mJournal.Commit(COMMITTED + 1, Bytes(headerStart), WRITTEN_PREFIX));
  EXPECT_FALSE(cPlatformFile::Exists(JOURNAL));
  const std::string second = TreeBytes();

  EXPECT_TRUE(mJournal.NeedsSave(0)) << "a new batch saves again";
  EXPECT_TRUE(mJournal.NeedsSave(COMMITTED)) << "the appended slot is committed now";
  Evict({COMMITTED, 2}, 'y');
  WriteSlot(COMMITTED + 1, 'm');
  Crash();
  ASSERT_TRUE(Recover());
  EXPECT_EQ(GetFile(TREE), second);
}

TEST_F(JournalTest, HeldSlotsWaitForOneSyncAndServeTheirNewestBytes) {
  const std::string first(NODE_SIZE, 'x');
  const std::string newest(NODE_SIZE, 'y');
  const std::string other(NODE_SIZE, 'z');
  ASSERT_TRUE(mJournal.Hold(1, Bytes(first), &mTree));
  ASSERT_TRUE(mJournal.Hold(1, Bytes(newest), &mTree));
  ASSERT_TRUE(mJournal.Hold(2, Bytes(other), &mTree));
  EXPECT_EQ(mJournal.GetHeldCount(), 2u);
  EXPECT_EQ(mJournal.GetSavedCount(), 2u);
  ASSERT_NE(mJournal.FindHeld(1), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mJournal.FindHeld(1)), NODE_SIZE), newest);
  EXPECT_EQ(mJournal.FindHeld(0), nullptr);
  EXPECT_FALSE(mJournal.MayOverwrite(1));
  EXPECT_EQ(TreeBytes(), mCommitted) << "nothing reaches the tree before the sync";
  EXPECT_EQ(mJournal.GetSyncCount(), 0u);

  ASSERT_TRUE(mJournal.Release(&mTree));
  EXPECT_EQ(mJournal.GetSyncCount(), 1u);
  EXPECT_EQ(mJournal.GetHeldCount(), 0u);
  EXPECT_EQ(mJournal.FindHeld(1), nullptr);
  EXPECT_TRUE(mJournal.MayOverwrite(1));
  const std::string tree = TreeBytes();
  EXPECT_EQ(SlotOf(tree, 1), newest);
  EXPECT_EQ(SlotOf(tree, 2), other);
  Crash();
  ASSERT_TRUE(Recover());
  EXPECT_EQ(GetFile(TREE), mCommitted);
}

TEST_F(JournalTest, HoldIsBoundedAndRefusesMoreWhenFull) {
  const uint32_t capacity = 2048;  // 1 MiB of 64-byte images would be more
  Restart(capacity + 1);
  ASSERT_EQ(mJournal.GetHoldCapacity(), capacity);
  const std::string image(NODE_SIZE, 'x');
  for (uint32_t index = 0; index < capacity; index++) {
    EXPECT_FALSE(mJournal.IsHoldFull()) << index;
    ASSERT_TRUE(mJournal.Hold(index, Bytes(image), &mTree)) << index;
  }
  EXPECT_TRUE(mJournal.IsHoldFull());
  ASSERT_TRUE(mJournal.Hold(0, Bytes(image), &mTree)) << "a slot held already takes no room";
  EXPECT_FALSE(mJournal.Hold(capacity, Bytes(image), &mTree));
}

// The slots waiting for a sync are bounded: the save that would pass the bound syncs the batch first.
TEST_F(JournalTest, SavesBeyondThePendingBoundSyncEarly) {
  Restart(cJournal::PENDING_MOST + 2);
  for (uint32_t index = 0; index < cJournal::PENDING_MOST; index++) ASSERT_TRUE(mJournal.Save(index, &mTree));
  EXPECT_EQ(mJournal.GetSyncCount(), 0u);
  ASSERT_TRUE(mJournal.Save(cJournal::PENDING_MOST, &mTree));
  EXPECT_EQ(mJournal.GetSyncCount(), 1u);
  EXPECT_TRUE(mJournal.MayOverwrite(0));
  EXPECT_FALSE(mJournal.MayOverwrite(cJournal::PENDING_MOST));
  ASSERT_TRUE(mJournal.Sync(&mTree));
  WriteSlot(0, 'x');
  WriteSlot(cJournal::PENDING_MOST, 'x');
  Crash();
  ASSERT_TRUE(Recover());
  EXPECT_EQ(GetFile(TREE), mCommitted);
}

const size_t WHOLE = SIZE_MAX;
const size_t NO_BYTE = SIZE_MAX;

// A journal header that is cut or fails its checksum was never synced, so nothing relies on it: beside a
// file without the mark it is set aside and the file opens as it is.
struct DamagedHeaderCase {
  const char* label;
  size_t length;  // bytes of the journal kept
  size_t flip;    // offset of a changed byte
};
const DamagedHeaderCase kDamagedHeaderCases[] = {
    {"empty", 0, NO_BYTE},
    {"cut in the fixed fields", 12, NO_BYTE},
    {"cut in the header area", 40, NO_BYTE},
    {"cut before the checksum", JOURNAL_HEADER_LENGTH - 1, NO_BYTE},
    {"header area altered", WHOLE, 30},
    {"committed count altered", WHOLE, 16},
    {"magic altered", WHOLE, 1},
};

TEST_F(JournalTest, DamagedJournalHeaderIsSetAsideAndNothingApplied) {
  for (const auto& c : kDamagedHeaderCases) {
    SCOPED_TRACE(c.label);
    Restart();
    WriteSlot(COMMITTED, 'n');
    ASSERT_TRUE(mJournal.ProtectHeader(Bytes(HeaderArea(7, COMMITTED + 1)), HEADER_SIZE, &mTree));
    Crash();
    std::string journal = GetFile(JOURNAL);
    if (c.length != WHOLE) journal.resize(c.length);
    if (c.flip != NO_BYTE) journal[c.flip] ^= 0x5A;
    PutFile(JOURNAL, journal);
    ASSERT_TRUE(Recover());
    EXPECT_FALSE(cPlatformFile::Exists(JOURNAL));
    EXPECT_EQ(GetFile(STALE), journal);
    EXPECT_EQ(GetFile(TREE), mCommitted + std::string(NODE_SIZE, 'n'));
    EXPECT_EQ(mNote.rfind("the journal is damaged: ", 0), 0u) << mNote;
    EXPECT_NE(mNote.find("set aside as "), std::string::npos) << mNote;
  }
}

enum eForeign {
  OTHER_VERSION,
  OTHER_MAGIC,
  OTHER_NODE_SIZE,
  OTHER_HEADER_SIZE,
  NOT_A_TREE_HEADER,
  OTHER_COUNT,
  SHORT_TREE,
  TREE_OF_OTHER_SIZE,
  TREE_OF_ANOTHER_COMMIT,
};
struct ForeignCase {
  const char* label;
  eForeign kind;
  bool refused;  // the file still carries its mark, and so needs its own journal
};
const ForeignCase kForeignCases[] = {
    {"another format version", OTHER_VERSION, true},
    {"another magic, checksum intact", OTHER_MAGIC, true},
    {"another node size than its header area states", OTHER_NODE_SIZE, true},
    {"another header-area size than its header area states", OTHER_HEADER_SIZE, true},
    {"a committed header area that is no tree header", NOT_A_TREE_HEADER, true},
    {"another committed count than its header area states", OTHER_COUNT, true},
    {"tree file shorter than the committed state", SHORT_TREE, true},
    {"tree file of another node size, not marked", TREE_OF_OTHER_SIZE, false},
    {"tree file of another commit, not marked", TREE_OF_ANOTHER_COMMIT, false},
};

// A journal that is not of this file and this commit is never applied: it is set aside, and a file that
// is marked mid-change is refused, since its own journal is missing.
TEST_F(JournalTest, ForeignJournalIsSetAsideAndNeverApplied) {
  for (const auto& c : kForeignCases) {
    SCOPED_TRACE(c.label);
    Restart();
    Evict({0}, 'x');
    Crash();
    std::string journal = GetFile(JOURNAL);
    if (c.kind == OTHER_VERSION) PutU32(journal, 4, cJournalFile::VERSION + 1);  // no reseal: refused before
    if (c.kind == OTHER_MAGIC) PutU32(journal, 0, cJournalFile::MAGIC + 1);
    if (c.kind == OTHER_NODE_SIZE) PutU32(journal, 8, NODE_SIZE * 2);
    if (c.kind == OTHER_COUNT) PutU32(journal, 16, COMMITTED + 1);
    if (c.kind == NOT_A_TREE_HEADER) journal[20 + 100] ^= 0x5A;
    if (c.kind == OTHER_HEADER_SIZE) {
      PutU32(journal, 12, HEADER_SIZE - 4);
      journal.erase(JOURNAL_HEADER_LENGTH - 8, 4);
      PutU32(journal, JOURNAL_HEADER_LENGTH - 8, Crc32(Bytes(journal), JOURNAL_HEADER_LENGTH - 8, 0));
    } else if (c.kind != OTHER_VERSION) {
      Reseal(journal);
    }
    PutFile(JOURNAL, journal);
    std::string tree = GetFile(TREE);
    if (c.kind == SHORT_TREE) tree.resize(HEADER_SIZE + (COMMITTED - 1) * NODE_SIZE);
    if (c.kind == TREE_OF_OTHER_SIZE) tree.replace(0, HEADER_SIZE, HeaderArea(0, COMMITTED, NODE_SIZE * 2));
    if (c.kind == TREE_OF_ANOTHER_COMMIT) tree.replace(0, HEADER_SIZE, HeaderArea(3));
    PutFile(TREE, tree);
    EXPECT_EQ(Recover(), !c.refused);
    EXPECT_EQ(mIsRefused, c.refused);
    EXPECT_FALSE(cPlatformFile::Exists(JOURNAL));
    EXPECT_EQ(GetFile(STALE), journal);
    EXPECT_EQ(GetFile(TREE), tree);
    EXPECT_NE(mNote.find("set aside as "), std::string::npos) << mNote;
    EXPECT_EQ(mNote.find("needs its own journal") != std::string::npos, c.refused) << mNote;
  }
}

// Two sealed batches, the file marked 2. A journal that lost records the file relies on, or whose records
// the chain does not vouch for, is never applied, in whole or in part.
enum eCut { CUT_IN_THE_LAST_BATCH, CUT_AT_A_BATCH_BOUNDARY, ALTERED_BYTES, ALTERED_CHECKSUM, CHAINED_BEYOND_COMMITTED,
            CHAINED_UNKNOWN_KIND, CHAINED_SEAL_OUT_OF_ORDER, CHAINED_SLOT_TWICE };
struct CutCase {
  const char* label;
  eCut cut;
};
const CutCase kCutCases[] = {
    {"cut in the last batch", CUT_IN_THE_LAST_BATCH},
    {"cut at a batch boundary", CUT_AT_A_BATCH_BOUNDARY},
    {"a record's bytes altered", ALTERED_BYTES},
    {"a record's checksum altered", ALTERED_CHECKSUM},
    {"a chained record of a slot beyond the committed ones", CHAINED_BEYOND_COMMITTED},
    {"a chained record of an unknown kind", CHAINED_UNKNOWN_KIND},
    {"a chained seal out of order", CHAINED_SEAL_OUT_OF_ORDER},
    {"a chained record saving a slot twice", CHAINED_SLOT_TWICE},
};

TEST_F(JournalTest, JournalCutShortOrAlteredIsNeverApplied) {
  for (const auto& c : kCutCases) {
    SCOPED_TRACE(c.label);
    Restart();
    Evict({0, 1}, 'x');
    Evict({2}, 'y');
    Crash();
    std::string journal = GetFile(JOURNAL);
    const size_t second = JOURNAL_HEADER_LENGTH + 2 * SLOT_RECORD_LENGTH + SEAL_RECORD_LENGTH;
    ASSERT_EQ(journal.size(), second + SLOT_RECORD_LENGTH + SEAL_RECORD_LENGTH);
    switch (c.cut) {
      case CUT_IN_THE_LAST_BATCH: journal.resize(second + SLOT_RECORD_LENGTH / 2); break;
      case CUT_AT_A_BATCH_BOUNDARY: journal.resize(second); break;
      case ALTERED_BYTES: journal[JOURNAL_HEADER_LENGTH + 12 + NODE_SIZE / 2] ^= 0x5A; break;
      case ALTERED_CHECKSUM: journal[JOURNAL_HEADER_LENGTH + SLOT_RECORD_LENGTH - 1] ^= 0x5A; break;
      case CHAINED_BEYOND_COMMITTED: PutU32(journal, second + 8, COMMITTED); break;
      case CHAINED_UNKNOWN_KIND: PutU32(journal, second, 9); break;
      case CHAINED_SEAL_OUT_OF_ORDER: PutU32(journal, second + SLOT_RECORD_LENGTH + 8, 3); break;
      case CHAINED_SLOT_TWICE: PutU32(journal, second + 8, 0); break;
    }
    if (c.cut >= CHAINED_BEYOND_COMMITTED) Reseal(journal);
    PutFile(JOURNAL, journal);
    const std::string tree = GetFile(TREE);
    EXPECT_FALSE(Recover());
    EXPECT_TRUE(mIsRefused);
    EXPECT_EQ(GetFile(TREE), tree);
    EXPECT_EQ(GetFile(STALE), journal);
  }
}

// Records behind the last seal belong to a batch whose sync never completed: nothing relied on them.
TEST_F(JournalTest, CutTailBehindTheLastSealIsIgnored) {
  Evict({0}, 'x');
  Crash();
  std::string journal = GetFile(JOURNAL);
  std::string tail = journal.substr(JOURNAL_HEADER_LENGTH, SLOT_RECORD_LENGTH);
  PutU32(tail, 8, 1);
  PutFile(JOURNAL, journal + tail.substr(0, SLOT_RECORD_LENGTH - 3));
  ASSERT_TRUE(Recover());
  EXPECT_EQ(GetFile(TREE), mCommitted);
}

// A batch is sealed and synced before the mark counts it: a journal one batch ahead of the mark is whole.
TEST_F(JournalTest, JournalOneBatchAheadOfTheMarkIsApplied) {
  Evict({0}, 'x');
  Evict({1}, 'y');
  WriteAt(MARK_AT, std::string("\x01\x00", 2));
  Crash();
  ASSERT_TRUE(Recover());
  EXPECT_EQ(GetFile(TREE), mCommitted);
}

// The chain ties every record to its predecessor: a record of an earlier journal appended behind a later
// one would take its slot back behind a later commit, and is not applied.
TEST_F(JournalTest, RecordOfAnEarlierJournalIsNotApplied) {
  Evict({1}, 'p');
  // The first journal's record of slot 1 and its seal, read once the journal lets its file go.
  mJournal.Detach();
  const std::string earlierBatch = GetFile(JOURNAL).substr(JOURNAL_HEADER_LENGTH);
  mJournal.Attach(TREE, HEADER_SIZE, NODE_SIZE, COMMITTED, Bytes(mCommitted));
  const std::string header = HeaderArea(3);
  ReplaceHeader(header);
  ASSERT_TRUE(mTree.Sync());
  ASSERT_TRUE(mJournal.Commit(COMMITTED, Bytes(header), HEADER_SIZE));
  const std::string second = TreeBytes();

  Evict({0}, 'x');
  Crash();
  PutFile(JOURNAL, GetFile(JOURNAL) + earlierBatch);
  ASSERT_TRUE(Recover());
  EXPECT_EQ(GetFile(TREE), second);
}

TEST_F(JournalTest, RollbackFailsWhileAnotherHolderHasTheFile) {
  for (const bool holderWrites : {true, false}) {
    SCOPED_TRACE(holderWrites ? "read-write holder" : "read-only holder");
    Restart();
    Evict({0}, 'x');
    Crash();
    cIOStream writer;
    cInputStream reader;
    ASSERT_TRUE(holderWrites ? writer.Open(TREE, cPlatformFile::OPEN_EXISTING)
                             : reader.Open(TREE, cPlatformFile::OPEN_EXISTING));
    EXPECT_FALSE(Recover());
    EXPECT_TRUE(cPlatformFile::Exists(JOURNAL));
    writer.Close();
    reader.Close();
    ASSERT_TRUE(Recover());
    EXPECT_EQ(GetFile(TREE), mCommitted);
  }
}

// A read-only open reads the last commit through the journal and writes nothing: both files keep their
// bytes and their modification times.
TEST_F(JournalTest, ReadOnlyRecoveryReadsTheLastCommitAndChangesNeitherFile) {
  for (const bool slotsToo : {true, false}) {
    SCOPED_TRACE(slotsToo ? "slots overwritten" : "the header cut alone");
    Restart();
    if (slotsToo) Evict({1, 3}, 'x');
    WriteSlot(COMMITTED, 'n');
    ReplaceHeader(HeaderArea(7, COMMITTED + 1), true);
    Crash();
    const std::string tree = GetFile(TREE);
    const std::string journal = GetFile(JOURNAL);
    const auto treeTime = std::filesystem::last_write_time(TREE);
    const auto journalTime = std::filesystem::last_write_time(JOURNAL);
    {
      cJournalRecovery::sOpening opening = cJournalRecovery::Open(TREE, true);
      ASSERT_NE(opening.mStream, nullptr);
      cStream& view = *opening.mStream;
      ASSERT_EQ(view.GetSize(), static_cast<int64_t>(mCommitted.size()));
      std::string seen(mCommitted.size(), '\0');
      uint32_t done = 0;
      for (uint32_t offset = 0; offset < seen.size(); offset += done) {  // in pieces that straddle slots
        const uint32_t piece = std::min<uint32_t>(100, static_cast<uint32_t>(seen.size()) - offset);
        ASSERT_TRUE(view.Seek(offset) && view.Read(&seen[offset], piece, &done) && done == piece) << offset;
      }
      EXPECT_EQ(seen, mCommitted);
      EXPECT_FALSE(view.Read(&seen[0], 1, &done)) << "the committed state ends the file";
      EXPECT_EQ(done, 0u);
      EXPECT_FALSE(view.Write("x", 1));
      EXPECT_NE(opening.mNote.find("read as of the last commit through"), std::string::npos) << opening.mNote;
    }
    EXPECT_EQ(GetFile(TREE), tree);
    EXPECT_EQ(GetFile(JOURNAL), journal);
    EXPECT_EQ(std::filesystem::last_write_time(TREE), treeTime);
    EXPECT_EQ(std::filesystem::last_write_time(JOURNAL), journalTime);
    ASSERT_TRUE(Recover()) << "a read-write open rolls back";
    EXPECT_EQ(GetFile(TREE), mCommitted);
  }
}

enum eStep { SAVE, SYNC, HEADER };
struct ProtectionFaultCase {
  const char* label;
  cFaultInjector::eFault fault;
  bool journalExists;  // a first batch is durable before the fault
  eStep failingStep;
};
const ProtectionFaultCase kProtectionFaultCases[] = {
    {"first batch write fails", cFaultInjector::FAIL_WRITE, false, SYNC},
    {"first batch write torn", cFaultInjector::SHORT_WRITE, false, SYNC},
    {"later batch write fails", cFaultInjector::FAIL_WRITE, true, SYNC},
    {"later batch write torn", cFaultInjector::SHORT_WRITE, true, SYNC},
    {"old bytes unreadable", cFaultInjector::FAIL_READ, true, SAVE},
    {"first journal sync fails", cFaultInjector::FAIL_SYNC, false, SYNC},
    {"later journal sync fails", cFaultInjector::FAIL_SYNC, true, SYNC},
    {"commit record write fails", cFaultInjector::FAIL_WRITE, false, HEADER},
    {"commit record sync fails", cFaultInjector::FAIL_SYNC, false, HEADER},
};

// A failed protection never lets its slots be overwritten and stops all later protection; what reached
// the disk before still rolls back to the committed state once the fault is gone.
TEST_F(JournalTest, FailedProtectionKeepsTheSlotsAndTheRollbackSound) {
  for (const auto& c : kProtectionFaultCases) {
    SCOPED_TRACE(c.label);
    Restart();
    if (c.journalExists) Evict({0}, 'x');
    WriteSlot(COMMITTED, 'n');
    cFaultInjector::Arm(c.fault, 0, 1);
    bool saved = true;
    if (c.failingStep == HEADER) {
      EXPECT_FALSE(mJournal.ProtectHeader(Bytes(HeaderArea(1)), HEADER_SIZE, &mTree));
    } else {
      saved = mJournal.Save(1, &mTree) && mJournal.Save(2, &mTree);
      EXPECT_EQ(saved, c.failingStep != SAVE);
      if (saved) {
        EXPECT_FALSE(mJournal.Sync(&mTree));
      }
      EXPECT_FALSE(mJournal.MayOverwrite(1));
      EXPECT_FALSE(mJournal.MayOverwrite(2));
    }
    cFaultInjector::Disarm();
    EXPECT_FALSE(mJournal.Save(3, &mTree)) << "no protection after a failure";
    EXPECT_FALSE(mJournal.Sync(&mTree));
    EXPECT_FALSE(mJournal.Commit(COMMITTED, Bytes(mCommitted), HEADER_SIZE));
    Crash();
    ASSERT_TRUE(Recover());
    EXPECT_FALSE(cPlatformFile::Exists(JOURNAL));
    EXPECT_EQ(GetFile(TREE).substr(0, mCommitted.size()), mCommitted);
  }
}

struct RollbackFaultCase {
  const char* label;
  cFaultInjector::eFault fault;
  uint32_t skip;
};
const RollbackFaultCase kRollbackFaultCases[] = {
    {"journal header unreadable", cFaultInjector::FAIL_READ, 0},
    {"slot record unreadable", cFaultInjector::FAIL_READ, 3},
    {"first slot write fails", cFaultInjector::FAIL_WRITE, 0},
    {"second slot write torn", cFaultInjector::SHORT_WRITE, 1},
    {"header area write fails", cFaultInjector::FAIL_WRITE, 2},
    {"tree sync fails", cFaultInjector::FAIL_SYNC, 0},
    {"journal removal fails", cFaultInjector::FAIL_REMOVE, 0},
};

TEST_F(JournalTest, InterruptedRollbackIsCompletedByTheNextOne) {
  for (const auto& c : kRollbackFaultCases) {
    SCOPED_TRACE(c.label);
    Restart();
    Evict({1, 2}, 'x');
    WriteSlot(COMMITTED, 'n');
    Crash();
    cFaultInjector::Arm(c.fault, c.skip, 1);
    EXPECT_FALSE(Recover());
    cFaultInjector::Disarm();
    EXPECT_TRUE(cPlatformFile::Exists(JOURNAL));
    ASSERT_TRUE(Recover());
    EXPECT_EQ(GetFile(TREE), mCommitted);
  }
}

TEST_F(JournalTest, DiscardRemovesAStaleJournal) {
  Evict({0}, 'x');
  Crash();
  ASSERT_TRUE(cJournalRecovery::Discard(TREE));
  EXPECT_FALSE(cPlatformFile::Exists(JOURNAL));
  EXPECT_TRUE(cJournalRecovery::Discard(TREE)) << "nothing to discard";
}

}  // namespace
