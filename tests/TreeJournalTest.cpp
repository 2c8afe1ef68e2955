/*
 * Checks how a node cache and a journal together protect the committed nodes of a tree file. A
 * dirty committed node pushed out of the cache is held by the journal instead of going to the
 * file; a flush or a full hold syncs the journal first and then writes the batch. The fixture
 * builds the committed file and keeps a copy of its bytes, which the tests compare with the file
 * after evictions, failures and rollbacks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "TestSupport.h"
#include "TreeTestSupport.h"
#include "cJournal.h"
#include "cTreeCache.h"
#include "platform/cFaultInjector.h"
#include "platform/cPlatformFile.h"
#include "stream/cCharStream.h"
#include "stream/cIOStream.h"

namespace {

// A file of a header area and 300 committed leaves (values = index) and a cache of four one-slot rows over
// it, with a journal attached whose committed state is the file.
class CacheJournalTest : public TempDirTest {
 protected:
  static const uint32_t COMMITTED = 300;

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
    // This cache has a row for each leaf and no journal, so the leaves go straight to the file. It
    // is closed before the bytes are copied, or the copy could lack leaves still cached.
    cTreeCache writer;
    ASSERT_TRUE(writer.Open(COMMITTED, 1, &mHeader, &mFile, false));
    for (uint32_t index = 1; index < COMMITTED; index++) ASSERT_TRUE(writer.WriteLeafNode(Leaf(index, index)));
    ASSERT_TRUE(writer.Close());
    mCommitted = FileBytes("tree");
    mJournal.Attach("tree", mHeader.mHeaderSize, mHeader.mNodeSize, COMMITTED, mCommitted.data());
    ASSERT_TRUE(mCache.Open(4, 1, &mHeader, &mFile, false, &mJournal));
  }
  void TearDown() override {
    // A fault left armed by a failed assertion must not hit the cleanup, and the files are closed
    // before the base class deletes their directory.
    cFaultInjector::Disarm();
    Crash();
    TempDirTest::TearDown();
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
    // Damage is marked before Close so that dirty nodes still cached are dropped, not written.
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
  EXPECT_EQ(FileBytes("tree"), mCommitted) << "nothing overwritten before a journal sync";
  // The file still has the value 1 for this leaf, so 1001 can only come from the held image.
  ASSERT_TRUE(mCache.ReadLeafNode(1, mLeaf));
  EXPECT_EQ(mLeaf.mItemStorage[0].mData, 1001);
  EXPECT_EQ(mCache.GetStatistics().mLeafNodeReads[0].GetValue(), 1u) << "still a real read";
}

// The held nodes and every dirty committed node in the cache share one journal sync.
TEST_F(CacheJournalTest, FlushSyncsTheJournalOnceThenWritesEverything) {
  Rewrite({1, 2, 3, 4, 5, 6});  // evicts 1 and 2
  ASSERT_TRUE(mCache.Flush());
  EXPECT_EQ(mJournal.GetSyncCount(), 1u);
  // Leaves 1 and 2 were held and 3 to 6 were dirty in the cache, which makes six.
  EXPECT_EQ(mJournal.GetSavedCount(), 6u);
  EXPECT_EQ(mJournal.GetHeldCount(), 0u);
  for (uint32_t index = 1; index <= 6; index++) {
    ASSERT_TRUE(mCache.ReadLeafNode(index, mLeaf));
    EXPECT_EQ(mLeaf.mItemStorage[0].mData, static_cast<int32_t>(1000 + index)) << index;
  }
  Crash();
  ASSERT_TRUE(cJournal::Rollback("tree"));
  EXPECT_EQ(FileBytes("tree"), mCommitted);
}

TEST_F(CacheJournalTest, FullHoldSyncsOnceForTheWholeBatch) {
  const uint32_t capacity = 256;                                              // held images at most
  for (uint32_t index = 1; index <= capacity + 4; index++) Rewrite({index});  // leaf k evicts leaf k - 4
  EXPECT_EQ(mJournal.GetSyncCount(), 1u);
  EXPECT_EQ(mJournal.GetHeldCount(), 0u);
  // Writing leaf 260 evicts leaf 256 and fills the hold; leaves 257 to 259 are still dirty in the
  // other rows, so 256 + 3 = 259 are saved.
  EXPECT_EQ(mJournal.GetSavedCount(), capacity + 3) << "the dirty leaves still cached joined the batch";
  Crash();
  ASSERT_TRUE(cJournal::Rollback("tree"));
  EXPECT_EQ(FileBytes("tree"), mCommitted);
}

TEST_F(CacheJournalTest, SlotsBeyondTheCommittedStateNeedNoJournal) {
  // Only indexes 0 to 7 now count as committed, so leaves 9 to 14 have no earlier state to
  // restore.
  mJournal.Attach("tree", mHeader.mHeaderSize, mHeader.mNodeSize, 8, mCommitted.data());
  Rewrite({9, 10, 11, 12, 13, 14});  // evicts 9 and 10
  ASSERT_TRUE(mCache.Flush());
  EXPECT_FALSE(cJournal::Exists("tree"));
  EXPECT_EQ(mJournal.GetSyncCount(), 0u);
}

TEST_F(CacheJournalTest, FailedJournalSyncWritesNothingAndDamagesTheCache) {
  Rewrite({1, 2, 3, 4, 5});
  cFaultInjector::Arm(cFaultInjector::FAIL_SYNC, 0, 1);
  EXPECT_FALSE(mCache.Flush());
  cFaultInjector::Disarm();
  EXPECT_TRUE(mCache.IsDamaged());
  // Leaf 1 was held and leaves 2 to 5 were dirty, yet none may reach the file without a synced
  // journal.
  EXPECT_EQ(FileBytes("tree"), mCommitted);
}

}  // namespace
