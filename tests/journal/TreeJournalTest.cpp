#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "CrashTestSupport.h"
#include "TestSupport.h"
#include "TreeTestSupport.h"
#include "journal/cJournal.h"
#include "journal/cJournalFile.h"
#include "journal/cJournalRecovery.h"
#include "storage/cTreeCache.h"
#include "platform/cFaultInjector.h"
#include "platform/cPlatformFile.h"
#include "stream/cCharStream.h"
#include "stream/cIOStream.h"
#include "stream/cInputStream.h"

namespace {

// A file of a header area and 2000 committed leaves (values = index) and a cache of four one-slot rows over
// it, with a journal attached whose committed state is the file.
class CacheJournalTest : public TempDirTest {
 protected:
  static constexpr uint32_t COMMITTED = 2000;

  void SetUp() override {
    TempDirTest::SetUp();
    MakeUsable(mHeader);
    mHeader.mInnerNodeCount = 0;
    mHeader.mLeafNodeCount = COMMITTED;
    mHeader.mLastNodeIndex = COMMITTED - 1;
    mHeader.mRootIndex = 0;
    mHeader.mHeight = 1;
    mLeaf.Init(&mHeader, true);
    ASSERT_TRUE(mFile.Open("tree", cPlatformFile::CREATE_ALWAYS));
    std::unique_ptr<cCharStream> area(new cCharStream);
    ASSERT_TRUE(mHeader.Write(area.get()) && mHeader.WriteExtension(area.get()));
    ASSERT_TRUE(area->WriteTo(&mFile, mHeader.mHeaderSize));
    cTreeCache writer;
    ASSERT_TRUE(writer.Open(COMMITTED, 1, &mHeader, &mFile, false));
    for (uint32_t index = 1; index < COMMITTED; index++) ASSERT_TRUE(writer.WriteLeafNode(Leaf(index, index)));
    ASSERT_TRUE(writer.Close());
    mCommitted = StreamBytes();
    mJournal.Attach("tree", mHeader.mHeaderSize, mHeader.mNodeSize, COMMITTED, mCommitted.data());
    ASSERT_TRUE(mCache.Open(4, 1, &mHeader, &mFile, false, &mJournal));
  }
  void TearDown() override {
    cFaultInjector::Disarm();
    Crash();
    TempDirTest::TearDown();
  }

  // The file as the cache's stream reads it: where the stream holds the file, a second open is refused.
  std::vector<uint8_t> StreamBytes() {
    std::vector<uint8_t> bytes(static_cast<size_t>(mFile.GetSize()));
    uint32_t done = 0;
    EXPECT_TRUE(mFile.Seek(0) && mFile.Read(bytes.data(), static_cast<uint32_t>(bytes.size()), &done));
    bytes.resize(done);
    return bytes;
  }
  // Leaf `index` holding one point (value, value) with `value`.
  const cRTreeLeafNode& Leaf(uint32_t index, uint32_t value) {
    mLeaf.mIndex = static_cast<int32_t>(index);
    mLeaf.mItemCount = 1;
    mLeaf.mItemStorage[0].GetTuple().GetValue(0).SetInt(value);
    mLeaf.mItemStorage[0].GetTuple().GetValue(1).SetInt(value);
    mLeaf.mItemStorage[0].mData = static_cast<int32_t>(value);
    mLeaf.mExtraLinks[0] = 0xFFFFFFFFu;
    return mLeaf;
  }
  void Rewrite(std::initializer_list<uint32_t> leaves) {
    for (uint32_t index : leaves) ASSERT_TRUE(mCache.WriteLeafNode(Leaf(index, 1000 + index)));
  }
  // The process ends: nothing more reaches the file.
  void Crash() {
    mCache.MarkDamaged();
    mCache.Close();
    mJournal.Detach();
    mFile.Close();
  }

  cRTreeHeader mHeader;
  cRTreeLeafNode mLeaf;
  cIOStream mFile;
  cJournal mJournal;
  cTreeCache mCache;
  std::vector<uint8_t> mCommitted;  // the file as committed
};

TEST_F(CacheJournalTest, EvictedCommittedNodeIsHeldAndReadBackFromTheJournal) {
  Rewrite({1, 2, 3, 4});  // one per row, all dirty
  Rewrite({5});           // evicts 1
  EXPECT_EQ(mJournal.GetHeldCount(), 1u);
  EXPECT_EQ(mJournal.GetSyncCount(), 0u);
  EXPECT_EQ(StreamBytes(), mCommitted) << "nothing overwritten before a journal sync";
  ASSERT_TRUE(mCache.ReadLeafNode(1, mLeaf));
  EXPECT_EQ(mLeaf.mItemStorage[0].mData, 1001);
  EXPECT_EQ(mCache.GetStatistics().mLeafNodeReads[0].GetValue(), 1u) << "still a real read";
}

// The held nodes and every dirty committed node in the cache share one journal sync.
TEST_F(CacheJournalTest, FlushSyncsTheJournalOnceThenWritesEverything) {
  Rewrite({1, 2, 3, 4, 5, 6});  // evicts 1 and 2
  ASSERT_TRUE(mCache.Flush());
  EXPECT_EQ(mJournal.GetSyncCount(), 1u);
  EXPECT_EQ(mJournal.GetSavedCount(), 6u);
  EXPECT_EQ(mJournal.GetHeldCount(), 0u);
  for (uint32_t index = 1; index <= 6; index++) {
    ASSERT_TRUE(mCache.ReadLeafNode(index, mLeaf));
    EXPECT_EQ(mLeaf.mItemStorage[0].mData, static_cast<int32_t>(1000 + index)) << index;
  }
  Crash();
  ASSERT_NE(cJournalRecovery::Open("tree", false).mStream, nullptr);
  EXPECT_EQ(FileBytes("tree"), mCommitted);
}

TEST_F(CacheJournalTest, FullHoldSyncsOnceForTheWholeBatch) {
  const uint32_t capacity = (1u << 20) / mHeader.mNodeSize;  // 1 MiB of images
  ASSERT_EQ(mJournal.GetHoldCapacity(), capacity);
  ASSERT_LT(capacity + 4, COMMITTED);
  for (uint32_t index = 1; index <= capacity + 4; index++) Rewrite({index});  // leaf k evicts leaf k - 4
  EXPECT_EQ(mJournal.GetSyncCount(), 1u);
  EXPECT_EQ(mJournal.GetHeldCount(), 0u);
  EXPECT_EQ(mJournal.GetSavedCount(), capacity + 3) << "the dirty leaves still cached joined the batch";
  Crash();
  ASSERT_NE(cJournalRecovery::Open("tree", false).mStream, nullptr);
  EXPECT_EQ(FileBytes("tree"), mCommitted);
}

TEST_F(CacheJournalTest, SlotsBeyondTheCommittedStateNeedNoJournal) {
  mJournal.Attach("tree", mHeader.mHeaderSize, mHeader.mNodeSize, 8, mCommitted.data());
  Rewrite({9, 10, 11, 12, 13, 14});  // evicts 9 and 10
  ASSERT_TRUE(mCache.Flush());
  EXPECT_FALSE(cJournalRecovery::Exists("tree"));
  EXPECT_EQ(mJournal.GetSyncCount(), 0u);
}

TEST_F(CacheJournalTest, FailedJournalSyncWritesNothingAndDamagesTheCache) {
  Rewrite({1, 2, 3, 4, 5});
  cFaultInjector::Arm(cFaultInjector::FAIL_SYNC, 0, 1);
  EXPECT_FALSE(mCache.Flush());
  cFaultInjector::Disarm();
  EXPECT_TRUE(mCache.IsDamaged());
  EXPECT_EQ(StreamBytes(), mCommitted);
}

const char* const TREE_FILE = "tree.kv";
const uint32_t SEED = 11;

// The journal within the tree's lifecycle: crashes between commits, faults and stale journals.
class TreeJournalTest : public TempDirTest {
 protected:
  void TearDown() override {
    cFaultInjector::Disarm();
    TempDirTest::TearDown();
  }

#if !defined(_WIN32)  // the crashing child is forked
  // A child creates the file, inserts and flushes `committed` points, inserts up to `inserted` and ends.
  void CrashAfter(uint32_t committed, uint32_t inserted) {
    ASSERT_TRUE(RunAndCrash([&] {
      cCrashWriter* writer = new cCrashWriter(SEED);  // never destroyed: the process ends mid-work
      return writer->Create(TREE_FILE) && writer->InsertUpTo(committed) && writer->Tree().Flush() &&
             writer->InsertUpTo(inserted);
    }));
  }
#endif

  void ExpectHolds(const sTreeContent& content, uint32_t count) {
    ASSERT_TRUE(content.opened);
    EXPECT_EQ(content.problems, "");
    EXPECT_EQ(content.values, FirstValues(count));
    EXPECT_EQ(content.missingPoints, 0u);
  }

  // A file of `committed` points whose next flush, of `inserted` points, failed at its second sync, the
  // file's mark: the mark is set and committed slots are about to be overwritten, as a crash there leaves it.
  void LeaveMidChange(const char* name, uint32_t committed = 600, uint32_t inserted = 1500) {
    cCrashWriter writer(SEED);
    ASSERT_TRUE(writer.Create(name) && writer.InsertUpTo(committed) && writer.Tree().Flush() &&
                writer.InsertUpTo(inserted));
    cFaultInjector::Arm(cFaultInjector::FAIL_SYNC, 1, 1);
    EXPECT_FALSE(writer.Tree().Flush());
    cFaultInjector::Disarm();
    EXPECT_EQ(writer.Tree().GetCommitOutcome(), cRTree::NOT_COMMITTED);
    ASSERT_TRUE(writer.Tree().IsDamaged());
    writer.Tree().Close();
    ASSERT_NE(MarkOf(name), 0u) << "the file is marked mid-change";
    ASSERT_TRUE(cJournalRecovery::Exists(name));
  }

  static uint32_t MarkOf(const char* name) {
    const std::vector<uint8_t> bytes = FileBytes(name);
    return bytes.size() < 260 ? 0 : bytes[258] | bytes[259] << 8;
  }

  // An open of `name` that must be refused for want of its journal, changing nothing.
  void ExpectRefusedForItsJournal(const char* name, bool readOnly) {
    const std::vector<uint8_t> before = FileBytes(name);
    cRTreeHeader header;
    SizeCrashHeader(header);
    std::unique_ptr<cRTree> tree(cRTree::Build(header));
    EXPECT_FALSE(tree->Open(name, readOnly, CRASH_ROWS, CRASH_NODES_PER_ROW));
    EXPECT_EQ(tree->GetErrorCode(), int32_t{cRTree::ERROR_JOURNAL});
    EXPECT_NE(tree->GetJournalNote().find("left in the middle of a change"), std::string::npos)
        << tree->GetJournalNote();
    EXPECT_EQ(FileBytes(name), before);
  }
};

TEST_F(TreeJournalTest, CleanCloseLeavesNoJournalAndAnUnchangedReopenChangesNoByte) {
  cCrashWriter writer(SEED);
  ASSERT_TRUE(writer.Create(TREE_FILE) && writer.InsertUpTo(800));
  ASSERT_TRUE(writer.Tree().Close());
  EXPECT_FALSE(cJournalRecovery::Exists(TREE_FILE));
  const std::vector<uint8_t> closed = FileBytes(TREE_FILE);
  ASSERT_TRUE(writer.Open(TREE_FILE, 800));
  ASSERT_TRUE(writer.Tree().Flush());
  EXPECT_FALSE(cJournalRecovery::Exists(TREE_FILE)) << "a commit that changes nothing needs no journal";
  ASSERT_TRUE(writer.Tree().Close());
  EXPECT_EQ(FileBytes(TREE_FILE), closed);
}

struct FaultKind {
  const char* label;
  cFaultInjector::eFault fault;
};
const FaultKind kFaultKinds[] = {
    {"failed write", cFaultInjector::FAIL_WRITE},
    {"torn write", cFaultInjector::SHORT_WRITE},
    {"failed sync", cFaultInjector::FAIL_SYNC},
    {"failed read", cFaultInjector::FAIL_READ},
};

// A fault at any call of its kind, in the inserts, the evictions, the journal or the commit, leaves the file
// at its last commit once the fault is gone: the flushed points when the flush did not succeed.
TEST_F(TreeJournalTest, FaultAnywhereLeavesTheLastCommit) {
  const uint32_t committed = 300;
  const uint32_t inserted = 900;
  for (const auto& kind : kFaultKinds) {
    bool struck = true;
    for (uint32_t skip = 0; struck; skip += 1 + skip / 4) {
      SCOPED_TRACE(std::string(kind.label) + " after " + std::to_string(skip) + " calls");
      bool flushed = false;
      bool closed = false;
      {
        cCrashWriter writer(SEED);
        ASSERT_TRUE(writer.Create(TREE_FILE) && writer.InsertUpTo(committed) && writer.Tree().Flush());
        cFaultInjector::Arm(kind.fault, skip, 1);
        flushed = writer.InsertUpTo(inserted) && writer.Tree().Flush();
        closed = writer.Tree().Close();
        cFaultInjector::Disarm();
      }
      struck = !flushed || !closed;
      ExpectHolds(ReadCrashTree(TREE_FILE, false, SEED), flushed ? inserted : committed);
      EXPECT_FALSE(cJournalRecovery::Exists(TREE_FILE));
      ASSERT_LT(skip, 100000u) << "the fault never stopped striking";
    }
  }
}

#if !defined(_WIN32)
struct CrashCase {
  const char* label;
  uint32_t committed;  // points of the last flush
  uint32_t inserted;   // points when the process ends
  bool readOnly;       // the reopen
  bool leavesJournal;  // committed slots were overwritten before the end
};
const CrashCase kCrashCases[] = {
    {"after create only", 0, 0, false, false},
    {"inserts after create", 0, 1500, false, true},
    {"inserts after a flush", 600, 1500, false, true},
    {"inserts after a flush, opened read-only", 600, 1500, true, true},
    {"nothing after a flush", 600, 600, false, false},
};

TEST_F(TreeJournalTest, ProcessEndingBetweenCommitsLeavesTheLastCommit) {
  for (const auto& c : kCrashCases) {
    SCOPED_TRACE(c.label);
    CrashAfter(c.committed, c.inserted);
    EXPECT_EQ(cJournalRecovery::Exists(TREE_FILE), c.leavesJournal);
    ExpectHolds(ReadCrashTree(TREE_FILE, c.readOnly, SEED), c.committed);
    EXPECT_EQ(cJournalRecovery::Exists(TREE_FILE), c.readOnly && c.leavesJournal) << "only a read-write open rolls back";
    if (c.readOnly) ExpectHolds(ReadCrashTree(TREE_FILE, false, SEED), c.committed);
    EXPECT_FALSE(cJournalRecovery::Exists(TREE_FILE));
  }
}

TEST_F(TreeJournalTest, CreateDropsAStaleJournal) {
  CrashAfter(600, 1500);
  ASSERT_TRUE(cJournalRecovery::Exists(TREE_FILE));
  cCrashWriter writer(SEED);
  ASSERT_TRUE(writer.Create(TREE_FILE));
  EXPECT_FALSE(cJournalRecovery::Exists(TREE_FILE));
  ASSERT_TRUE(writer.InsertUpTo(40) && writer.Tree().Close());
  ExpectHolds(ReadCrashTree(TREE_FILE, false, SEED), 40);
}

// A rollback needs the file to itself; reading through the journal shares it with other readers.
TEST_F(TreeJournalTest, HotJournalOfAFileOthersReadIsReadThroughButRolledBackOnlyOnceTheyLetGo) {
  CrashAfter(600, 1500);
  cRTreeHeader header;
  SizeCrashHeader(header);
  std::unique_ptr<cRTree> tree(cRTree::Build(header));
  cInputStream reader;
  ASSERT_TRUE(reader.Open(TREE_FILE, cPlatformFile::OPEN_EXISTING));
  EXPECT_FALSE(tree->Open(TREE_FILE, false, CRASH_ROWS, CRASH_NODES_PER_ROW));
  EXPECT_EQ(tree->GetErrorCode(), int32_t{cRTree::ERROR_OPEN});
  ExpectHolds(ReadCrashTree(TREE_FILE, true, SEED), 600);
  EXPECT_TRUE(cJournalRecovery::Exists(TREE_FILE));
  reader.Close();
  ExpectHolds(ReadCrashTree(TREE_FILE, false, SEED), 600);
  EXPECT_FALSE(cJournalRecovery::Exists(TREE_FILE));
}
#endif

// A read-only open of a file left mid-change reads the last commit through the journal and writes neither
// file: not their bytes, not their modification times, and not even when it may not write them.
TEST_F(TreeJournalTest, ReadOnlyOpenOfAHotJournalAnswersTheLastCommitAndChangesNeitherFile) {
  ASSERT_NO_FATAL_FAILURE(LeaveMidChange(TREE_FILE));
  const std::string journal = cJournalFile::NameOf(TREE_FILE);
  const std::vector<uint8_t> treeBytes = FileBytes(TREE_FILE);
  const std::vector<uint8_t> journalBytes = FileBytes(journal);
  const auto treeTime = std::filesystem::last_write_time(TREE_FILE);
  const auto journalTime = std::filesystem::last_write_time(journal);
  const auto unchanged = [&](const char* stage) {
    EXPECT_EQ(FileBytes(TREE_FILE), treeBytes) << stage;
    EXPECT_EQ(FileBytes(journal), journalBytes) << stage;
    EXPECT_EQ(std::filesystem::last_write_time(TREE_FILE), treeTime) << stage;
    EXPECT_EQ(std::filesystem::last_write_time(journal), journalTime) << stage;
  };
  ExpectHolds(ReadCrashTree(TREE_FILE, true, SEED), 600);
  unchanged("writable files");
  const auto readOnly = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                        std::filesystem::perms::others_read;
  std::filesystem::permissions(TREE_FILE, readOnly);
  std::filesystem::permissions(journal, readOnly);
  ExpectHolds(ReadCrashTree(TREE_FILE, true, SEED), 600);
  unchanged("read-only files");
#if !defined(_WIN32)
  // Permission bits do not stop root: a child that is nobody, in a directory it may not write, may not write
  // either file, so any write would fail its open.
  const bool answered = RunAndCrash([] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return false;
    const sTreeContent content = ReadCrashTree(TREE_FILE, true, SEED);
    return content.opened && content.problems.empty() && content.values == FirstValues(600);
  });
  EXPECT_TRUE(answered) << "a reader that may write nothing";
  unchanged("a reader that may write nothing");
#endif
  for (const std::string& name : {std::string(TREE_FILE), journal}) {
    std::filesystem::permissions(name, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  }
  ExpectHolds(ReadCrashTree(TREE_FILE, false, SEED), 600);
  EXPECT_FALSE(cJournalRecovery::Exists(TREE_FILE)) << "a read-write open rolls back";
}

// The journal of a change after commit A, put beside the file once it has moved on to commit B, belongs
// to another commit: it is set aside, never applied.
TEST_F(TreeJournalTest, StaleJournalBesideALaterCommitIsNeverApplied) {
  ASSERT_NO_FATAL_FAILURE(LeaveMidChange(TREE_FILE));
  const std::string journal = cJournalFile::NameOf(TREE_FILE);
  const std::string stale = GetFile(journal);
  {
    cCrashWriter writer(SEED);
    ASSERT_TRUE(writer.Open(TREE_FILE, 600) && writer.InsertUpTo(900) && writer.Tree().Close());
  }
  PutFile(journal, stale);
  ExpectHolds(ReadCrashTree(TREE_FILE, true, SEED), 900);
  EXPECT_EQ(GetFile(journal), stale) << "a read-only open sets nothing aside";
  cCrashWriter writer(SEED);
  ASSERT_TRUE(writer.Open(TREE_FILE, 900));
  EXPECT_NE(writer.Tree().GetJournalNote().find("another commit or another file"), std::string::npos)
      << writer.Tree().GetJournalNote();
  EXPECT_FALSE(cJournalRecovery::Exists(TREE_FILE));
  EXPECT_EQ(GetFile(cJournalFile::StaleNameOf(journal)), stale);
  ASSERT_TRUE(writer.Tree().Close());
  ExpectHolds(ReadCrashTree(TREE_FILE, false, SEED), 900);
}

// A journal cut short of the batches the file relies on is not applied in part: the file is refused until
// the whole journal is back.
TEST_F(TreeJournalTest, CutJournalIsNeverAppliedAndTheFileWaitsForTheWholeOne) {
  ASSERT_NO_FATAL_FAILURE(LeaveMidChange(TREE_FILE));
  const std::string journal = cJournalFile::NameOf(TREE_FILE);
  const std::string whole = GetFile(journal);
  PutFile(journal, whole.substr(0, whole.size() / 2));
  ExpectRefusedForItsJournal(TREE_FILE, false);
  EXPECT_EQ(GetFile(cJournalFile::StaleNameOf(journal)), whole.substr(0, whole.size() / 2));
  PutFile(journal, whole);
  ExpectHolds(ReadCrashTree(TREE_FILE, false, SEED), 600);
}

TEST_F(TreeJournalTest, JournalOfAnotherFileIsNeverApplied) {
  ASSERT_NO_FATAL_FAILURE(LeaveMidChange("other.kv"));
  {
    cCrashWriter writer(SEED);
    ASSERT_TRUE(writer.Create(TREE_FILE) && writer.InsertUpTo(300) && writer.Tree().Close());
  }
  const std::string foreign = GetFile(cJournalFile::NameOf("other.kv"));
  PutFile(cJournalFile::NameOf(TREE_FILE), foreign);
  ExpectHolds(ReadCrashTree(TREE_FILE, false, SEED), 300);
  EXPECT_EQ(GetFile(cJournalFile::StaleNameOf(cJournalFile::NameOf(TREE_FILE))), foreign);
  ExpectHolds(ReadCrashTree("other.kv", false, SEED), 600);
}

// A file that was renamed or copied without its journal is known by its mark, and refused with that reason
// instead of being read as a consistent tree; with the journal back under its name it rolls back.
TEST_F(TreeJournalTest, FileSeparatedFromItsJournalIsRefusedUntilTheyMeetAgain) {
  ASSERT_NO_FATAL_FAILURE(LeaveMidChange("a.kv"));
  std::filesystem::copy_file("a.kv", "copy.kv");
  std::filesystem::rename("a.kv", "renamed.kv");
  for (const char* name : {"copy.kv", "renamed.kv"}) {
    SCOPED_TRACE(name);
    ExpectRefusedForItsJournal(name, false);
    ExpectRefusedForItsJournal(name, true);
  }
  std::filesystem::rename("renamed.kv", "a.kv");
  ExpectHolds(ReadCrashTree("a.kv", false, SEED), 600);
}

#if !defined(_WIN32)
// The journal is named from the file's real path, so a link to the file finds it, whichever name the
// writer used.
TEST_F(TreeJournalTest, FileReachedThroughALinkFindsItsJournal) {
  for (const bool writtenThroughTheLink : {false, true}) {
    SCOPED_TRACE(writtenThroughTheLink ? "written through the link" : "written under its own name");
    std::remove("real.kv");
    std::remove("link.kv");
    std::filesystem::create_symlink("real.kv", "link.kv");
    ASSERT_NO_FATAL_FAILURE(LeaveMidChange(writtenThroughTheLink ? "link.kv" : "real.kv"));
    EXPECT_EQ(cJournalFile::NameOf("link.kv"), cJournalFile::NameOf("real.kv"));
    EXPECT_FALSE(std::filesystem::exists("link.kv.journal"));
    ExpectHolds(ReadCrashTree(writtenThroughTheLink ? "real.kv" : "link.kv", false, SEED), 600);
    EXPECT_FALSE(cJournalRecovery::Exists("real.kv"));
  }
}
#endif

// After a fault inside a flush the tree says whether the flush landed: not committed, committed (the
// header was durable before the fault), or unknown (the header write or its sync failed), which only a
// reopen settles. A reopen agrees every time.
TEST_F(TreeJournalTest, CommitOutcomeAfterAFaultTellsWhatAReopenFinds) {
  const struct {
    const char* label;
    cFaultInjector::eFault fault;
  } kinds[] = {{"failed write", cFaultInjector::FAIL_WRITE},
               {"torn write", cFaultInjector::SHORT_WRITE},
               {"failed sync", cFaultInjector::FAIL_SYNC},
               {"failed removal", cFaultInjector::FAIL_REMOVE}};
  uint32_t seen[3] = {};
  for (const auto& kind : kinds) {
    bool struck = true;
    for (uint32_t skip = 0; struck; skip++) {
      SCOPED_TRACE(std::string(kind.label) + " after " + std::to_string(skip) + " calls");
      bool flushed = false;
      cRTree::eCommitOutcome outcome = cRTree::COMMITTED;
      {
        cCrashWriter writer(SEED);
        ASSERT_TRUE(writer.Create(TREE_FILE) && writer.InsertUpTo(100) && writer.Tree().Flush() &&
                    writer.InsertUpTo(300));
        cFaultInjector::Arm(kind.fault, skip, 1);
        flushed = writer.Tree().Flush();
        struck = !cFaultInjector::IsArmed();
        cFaultInjector::Disarm();
        outcome = writer.Tree().GetCommitOutcome();
        EXPECT_EQ(flushed, !struck);
      }
      seen[outcome]++;
      const sTreeContent content = ReadCrashTree(TREE_FILE, false, SEED);
      ASSERT_TRUE(content.opened);
      const size_t held = content.values.size();
      switch (outcome) {
        case cRTree::COMMITTED: EXPECT_EQ(held, 300u); break;
        case cRTree::NOT_COMMITTED: EXPECT_EQ(held, 100u); break;
        case cRTree::COMMIT_UNKNOWN: EXPECT_TRUE(held == 100u || held == 300u) << held; break;
      }
      ASSERT_LT(skip, 10000u) << "the fault never stopped striking";
    }
  }
  EXPECT_GT(seen[cRTree::NOT_COMMITTED], 0u);
  EXPECT_GT(seen[cRTree::COMMIT_UNKNOWN], 0u);
  EXPECT_GT(seen[cRTree::COMMITTED], 4u) << "the removal's faults and the unfaulted flushes";
}

}  // namespace
