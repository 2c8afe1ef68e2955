#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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
const uint32_t RECORD_LENGTH = 4 + NODE_SIZE + 4;
const char* const TREE = "tree";
const char* const JOURNAL = "tree.journal";

// A header area of the test's sizes whose record counts `leafItems` leaf items.
std::string HeaderArea(uint32_t leafItems, uint32_t nodeSize = NODE_SIZE) {
  cRTreeHeader header;
  header.CreateSpaceDescriptor(2, 32);
  header.mHeaderSize = HEADER_SIZE;
  header.SetNodeSize(nodeSize);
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

// Recomputes the journal header's checksum after a field was changed.
void ResealHeader(std::string& journal) {
  PutU32(journal, JOURNAL_HEADER_LENGTH - 4, Crc32(Bytes(journal), JOURNAL_HEADER_LENGTH - 4, 0));
}

// Recomputes the checksum of slot record `record`, which the header's checksum seeds.
void ResealRecord(std::string& journal, uint32_t record) {
  const size_t start = JOURNAL_HEADER_LENGTH + record * RECORD_LENGTH;
  const uint32_t seed = GetU32(journal, JOURNAL_HEADER_LENGTH - 4);
  PutU32(journal, start + 4 + NODE_SIZE, Crc32(Bytes(journal) + start, 4 + NODE_SIZE, seed));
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
    mCommitted = HeaderArea(0);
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
    ASSERT_TRUE(mJournal.Sync());
    for (uint32_t index : slots) WriteSlot(index, fill);
  }

  // The header area becomes `header`, protected first.
  void ReplaceHeader(const std::string& header) {
    ASSERT_TRUE(mJournal.ProtectHeader(Bytes(header), static_cast<uint32_t>(header.size())));
    WriteAt(0, header);
  }

  // The process ends here, without a commit.
  void Crash() {
    mJournal.Detach();
    mTree.Close();
  }

  bool Rollback() { return cJournalRecovery::Rollback(TREE); }

  std::string mCommitted;  // the tree file as committed
  cIOStream mTree;
  cJournal mJournal;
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
  ASSERT_TRUE(mJournal.Sync());
  EXPECT_TRUE(mJournal.MayOverwrite(1));
  ASSERT_TRUE(mJournal.Save(1, &mTree));
  ASSERT_TRUE(mJournal.Save(COMMITTED, &mTree));
  EXPECT_EQ(mJournal.GetSavedCount(), 1u);
}

TEST_F(JournalTest, OneSyncMakesABatchDurable) {
  for (uint32_t index : {0, 2, 3}) ASSERT_TRUE(mJournal.Save(index, &mTree));
  EXPECT_EQ(mJournal.GetSyncCount(), 0u);
  ASSERT_TRUE(mJournal.Sync());
  EXPECT_EQ(mJournal.GetSyncCount(), 1u);
  for (uint32_t index : {0, 2, 3}) EXPECT_TRUE(mJournal.MayOverwrite(index)) << index;
  ASSERT_TRUE(mJournal.Sync());
  EXPECT_EQ(mJournal.GetSyncCount(), 1u) << "nothing pending, nothing to sync";
  ASSERT_TRUE(mJournal.Save(1, &mTree));
  ASSERT_TRUE(mJournal.Sync());
  EXPECT_EQ(mJournal.GetSyncCount(), 2u);
}

TEST_F(JournalTest, NoJournalFileUntilACommittedSlotOrTheHeaderIsAtStake) {
  ASSERT_TRUE(mJournal.Save(COMMITTED, &mTree));
  WriteSlot(COMMITTED, 'n');
  ASSERT_TRUE(mJournal.ProtectHeader(Bytes(mCommitted), HEADER_SIZE)) << "the header area as committed";
  ASSERT_TRUE(mJournal.Sync());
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
  EXPECT_TRUE(detached.Sync());
  EXPECT_TRUE(detached.ProtectHeader(Bytes(HeaderArea(1)), HEADER_SIZE));
  EXPECT_TRUE(detached.Commit(1, Bytes(HeaderArea(1)), HEADER_SIZE));
  EXPECT_FALSE(cPlatformFile::Exists(JOURNAL));
}

TEST_F(JournalTest, RollbackRestoresTheCommittedState) {
  Evict({1, 3}, 'x');
  WriteSlot(COMMITTED, 'n');
  WriteSlot(COMMITTED + 1, 'n');
  ReplaceHeader(HeaderArea(7));
  Crash();
  ASSERT_TRUE(Rollback());
  EXPECT_EQ(GetFile(TREE), mCommitted);
  EXPECT_FALSE(cPlatformFile::Exists(JOURNAL));
}

TEST_F(JournalTest, ChangedHeaderAloneIsJournalled) {
  WriteSlot(COMMITTED, 'n');
  ReplaceHeader(HeaderArea(7));
  EXPECT_TRUE(cPlatformFile::Exists(JOURNAL));
  EXPECT_EQ(mJournal.GetSyncCount(), 1u);
  Crash();
  ASSERT_TRUE(Rollback());
  EXPECT_EQ(GetFile(TREE), mCommitted);
}

TEST_F(JournalTest, WithoutJournalRollbackLeavesTheFileAlone) {
  WriteSlot(COMMITTED, 'n');
  Crash();
  ASSERT_TRUE(Rollback());
  EXPECT_EQ(GetFile(TREE), mCommitted + std::string(NODE_SIZE, 'n'));
}

TEST_F(JournalTest, CommitMakesTheNewStateTheOneRolledBackTo) {
  Evict({0}, 'x');
  WriteSlot(COMMITTED, 'n');
  const std::string headerStart = HeaderArea(5).substr(0, WRITTEN_PREFIX);  // a Close writes no padding
  ReplaceHeader(headerStart);
  ASSERT_TRUE(mTree.Sync());
  ASSERT_TRUE(mJournal.Commit(COMMITTED + 1, Bytes(headerStart), WRITTEN_PREFIX));
  EXPECT_FALSE(cPlatformFile::Exists(JOURNAL));
  const std::string second = TreeBytes();

  EXPECT_TRUE(mJournal.NeedsSave(0)) << "a new batch saves again";
  EXPECT_TRUE(mJournal.NeedsSave(COMMITTED)) << "the appended slot is committed now";
  Evict({COMMITTED, 2}, 'y');
  WriteSlot(COMMITTED + 1, 'm');
  ReplaceHeader(HeaderArea(9));
  Crash();
  ASSERT_TRUE(Rollback());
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
  ASSERT_TRUE(Rollback());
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

const size_t WHOLE = SIZE_MAX;
const size_t NO_BYTE = SIZE_MAX;

// A journal header that is shorter than it says or fails its checksum was never synced, so nothing was
// overwritten under it: the journal goes and the file stays as it is.
struct TornHeaderCase {
  const char* label;
  size_t length;  // bytes of the journal kept
  size_t flip;    // offset of a changed byte
};
const TornHeaderCase kTornHeaderCases[] = {
    {"empty", 0, NO_BYTE},
    {"cut in the fixed fields", 12, NO_BYTE},
    {"cut in the header area", 40, NO_BYTE},
    {"cut before the checksum", JOURNAL_HEADER_LENGTH - 1, NO_BYTE},
    {"header area altered", WHOLE, 30},
    {"committed count altered", WHOLE, 16},
    {"magic altered", WHOLE, 1},
};

TEST_F(JournalTest, TornJournalHeaderIsDroppedAndNothingRestored) {
  for (const auto& c : kTornHeaderCases) {
    SCOPED_TRACE(c.label);
    Restart();
    WriteSlot(COMMITTED, 'n');
    ReplaceHeader(HeaderArea(7));
    WriteAt(0, mCommitted.substr(0, HEADER_SIZE));  // undone: the torn header predates the header write
    Crash();
    std::string journal = GetFile(JOURNAL);
    ASSERT_EQ(journal.size(), JOURNAL_HEADER_LENGTH);
    if (c.length != WHOLE) journal.resize(c.length);
    if (c.flip != NO_BYTE) journal[c.flip] ^= 0x5A;
    PutFile(JOURNAL, journal);
    ASSERT_TRUE(Rollback());
    EXPECT_FALSE(cPlatformFile::Exists(JOURNAL));
    EXPECT_EQ(GetFile(TREE), mCommitted + std::string(NODE_SIZE, 'n'));
  }
}

enum eForeign {
  OTHER_VERSION,
  OTHER_MAGIC,
  OTHER_NODE_SIZE,
  OTHER_HEADER_SIZE,
  NOT_A_TREE_HEADER,
  SHORT_TREE,
  TREE_OF_OTHER_SIZE
};
struct ForeignCase {
  const char* label;
  eForeign kind;
};
const ForeignCase kForeignCases[] = {
    {"another format version", OTHER_VERSION},
    {"another magic, checksum intact", OTHER_MAGIC},
    {"another node size than its header area states", OTHER_NODE_SIZE},
    {"another header-area size than its header area states", OTHER_HEADER_SIZE},
    {"a committed header area that is no tree header", NOT_A_TREE_HEADER},
    {"tree file shorter than the committed state", SHORT_TREE},
    {"tree file whose intact header states another node size", TREE_OF_OTHER_SIZE},
};

TEST_F(JournalTest, JournalThatDoesNotFitTheFileIsRefusedAndKept) {
  for (const auto& c : kForeignCases) {
    SCOPED_TRACE(c.label);
    Restart();
    Evict({0}, 'x');
    Crash();
    std::string journal = GetFile(JOURNAL);
    if (c.kind == OTHER_VERSION) PutU32(journal, 4, cJournalFile::VERSION + 1);  // no reseal: refused before
    if (c.kind == OTHER_MAGIC) PutU32(journal, 0, cJournalFile::MAGIC + 1);
    if (c.kind == OTHER_NODE_SIZE) PutU32(journal, 8, NODE_SIZE * 2);
    if (c.kind == NOT_A_TREE_HEADER) journal[20 + 100] ^= 0x5A;
    if (c.kind == OTHER_MAGIC || c.kind == OTHER_NODE_SIZE || c.kind == NOT_A_TREE_HEADER) ResealHeader(journal);
    if (c.kind == OTHER_HEADER_SIZE) {
      PutU32(journal, 12, HEADER_SIZE - 4);
      journal.erase(JOURNAL_HEADER_LENGTH - 8, 4);
      PutU32(journal, JOURNAL_HEADER_LENGTH - 8, Crc32(Bytes(journal), JOURNAL_HEADER_LENGTH - 8, 0));
    }
    PutFile(JOURNAL, journal);
    std::string tree = GetFile(TREE);
    if (c.kind == SHORT_TREE) tree.resize(HEADER_SIZE + (COMMITTED - 1) * NODE_SIZE);
    if (c.kind == TREE_OF_OTHER_SIZE) tree.replace(0, HEADER_SIZE, HeaderArea(0, NODE_SIZE * 2));
    PutFile(TREE, tree);
    EXPECT_FALSE(Rollback());
    EXPECT_EQ(GetFile(JOURNAL), journal);
    EXPECT_EQ(GetFile(TREE), tree);
  }
}

// A slot record that is cut or fails its checksum, and every record after it, belong to a batch whose sync
// never completed; their slots were not overwritten, so they are not restored.
enum eRecordDamage { CUT, ALTERED_BYTES, ALTERED_CHECKSUM, INDEX_BEYOND_COMMITTED };
struct RecordDamageCase {
  const char* label;
  uint32_t record;  // the first damaged record of the three saved (slots 0, 1, 2)
  eRecordDamage damage;
};
const RecordDamageCase kRecordDamageCases[] = {
    {"first record cut", 0, CUT},
    {"second record cut", 1, CUT},
    {"last record cut", 2, CUT},
    {"second record's bytes altered", 1, ALTERED_BYTES},
    {"first record's checksum altered", 0, ALTERED_CHECKSUM},
    {"second record names a slot beyond the committed ones", 1, INDEX_BEYOND_COMMITTED},
};

TEST_F(JournalTest, RestoringStopsAtTheFirstDamagedRecord) {
  for (const auto& c : kRecordDamageCases) {
    SCOPED_TRACE(c.label);
    Restart();
    Evict({0, 1, 2}, 'x');
    Crash();
    std::string journal = GetFile(JOURNAL);
    ASSERT_EQ(journal.size(), JOURNAL_HEADER_LENGTH + 3 * RECORD_LENGTH);
    const size_t start = JOURNAL_HEADER_LENGTH + c.record * RECORD_LENGTH;
    if (c.damage == CUT) journal.resize(start + RECORD_LENGTH - 1);
    if (c.damage == ALTERED_BYTES) journal[start + 4 + NODE_SIZE / 2] ^= 0x5A;
    if (c.damage == ALTERED_CHECKSUM) journal[start + RECORD_LENGTH - 1] ^= 0x5A;
    if (c.damage == INDEX_BEYOND_COMMITTED) {
      PutU32(journal, start, COMMITTED);
      ResealRecord(journal, c.record);
    }
    PutFile(JOURNAL, journal);
    ASSERT_TRUE(Rollback());
    const std::string tree = GetFile(TREE);
    for (uint32_t index = 0; index < 3; index++) {
      const std::string expected = index < c.record ? SlotOf(mCommitted, index) : std::string(NODE_SIZE, 'x');
      EXPECT_EQ(SlotOf(tree, index), expected) << "slot " << index;
    }
    EXPECT_EQ(tree.size(), mCommitted.size());
    EXPECT_FALSE(cPlatformFile::Exists(JOURNAL));
  }
}

// Were a stale record of an earlier batch applied, it would take its slot back behind a later commit.
TEST_F(JournalTest, RecordOfAnEarlierJournalIsNotApplied) {
  Evict({1}, 'p');
  // The first journal's record of slot 1, read once the journal lets its file go (an open file can be held).
  mJournal.Detach();
  const std::string earlierRecord = GetFile(JOURNAL).substr(JOURNAL_HEADER_LENGTH, RECORD_LENGTH);
  mJournal.Attach(TREE, HEADER_SIZE, NODE_SIZE, COMMITTED, Bytes(mCommitted));
  const std::string header = HeaderArea(3);
  ReplaceHeader(header);
  ASSERT_TRUE(mTree.Sync());
  ASSERT_TRUE(mJournal.Commit(COMMITTED, Bytes(header), HEADER_SIZE));
  const std::string second = TreeBytes();

  Evict({0}, 'x');
  Crash();
  PutFile(JOURNAL, GetFile(JOURNAL) + earlierRecord);
  ASSERT_TRUE(Rollback());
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
    EXPECT_FALSE(Rollback());
    EXPECT_TRUE(cPlatformFile::Exists(JOURNAL));
    writer.Close();
    reader.Close();
    ASSERT_TRUE(Rollback());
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
    {"header-only journal write fails", cFaultInjector::FAIL_WRITE, false, HEADER},
    {"header-only journal sync fails", cFaultInjector::FAIL_SYNC, false, HEADER},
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
      EXPECT_FALSE(mJournal.ProtectHeader(Bytes(HeaderArea(1)), HEADER_SIZE));
    } else {
      saved = mJournal.Save(1, &mTree) && mJournal.Save(2, &mTree);
      EXPECT_EQ(saved, c.failingStep != SAVE);
      if (saved) {
        EXPECT_FALSE(mJournal.Sync());
      }
      EXPECT_FALSE(mJournal.MayOverwrite(1));
      EXPECT_FALSE(mJournal.MayOverwrite(2));
    }
    cFaultInjector::Disarm();
    EXPECT_FALSE(mJournal.Save(3, &mTree)) << "no protection after a failure";
    EXPECT_FALSE(mJournal.Sync());
    EXPECT_FALSE(mJournal.Commit(COMMITTED, Bytes(mCommitted), HEADER_SIZE));
    Crash();
    ASSERT_TRUE(Rollback());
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
};

TEST_F(JournalTest, InterruptedRollbackIsCompletedByTheNextOne) {
  for (const auto& c : kRollbackFaultCases) {
    SCOPED_TRACE(c.label);
    Restart();
    Evict({1, 2}, 'x');
    WriteSlot(COMMITTED, 'n');
    ReplaceHeader(HeaderArea(7));
    Crash();
    cFaultInjector::Arm(c.fault, c.skip, 1);
    EXPECT_FALSE(Rollback());
    cFaultInjector::Disarm();
    EXPECT_TRUE(cPlatformFile::Exists(JOURNAL));
    ASSERT_TRUE(Rollback());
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
