// What a delete refuses, and what a crash does to deletes that were not committed.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "CrashTestSupport.h"
#include "TestSupport.h"
#include "TreeAlgorithmSupport.h"

namespace {

// Runs deletes against a file-backed tree of 300 points that is rebuilt for each test. The fixture
// keeps two reusable items as the low and high corners of a box; they are sized from the live
// tree's header, so Bind runs again after the tree is refilled or reopened. The tests then compare
// the result flag, the removed count, the header's item count and the stored bytes.
class DeleteTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    SizeHeader(mHeader, {32, 32}, 256);
    Fill();
  }

  // A new file of 300 points.
  void Fill() {
    // The old tree is destroyed first, so two trees never have the file open at once.
    mTree.reset();
    mTree.reset(new cTreeOnFile(mHeader));
    ASSERT_TRUE(mTree->IsReady());
    // The second coordinate is i itself, so every point is distinct and holds exactly one value.
    for (int32_t i = 0; i < 300; i++) ASSERT_TRUE(mTree->Insert({uint64_t(i % 17), uint64_t(i)}, i));
    Bind();
  }

  void Bind() {
    mLow.Resize(&mTree->Header());
    mHigh.Resize(&mTree->Header());
    SetPoint(mLow.GetTuple(), {0, 0});
    // Coordinates reach only 16 and 299, so this box covers every point.
    SetPoint(mHigh.GetTuple(), {100, 1000});
  }

  cRTreeHeader mHeader;
  std::unique_ptr<cTreeOnFile> mTree;
  cRTreeLeafItem mLow;
  cRTreeLeafItem mHigh;
};

TEST_F(DeleteTest, ARefusedDeleteChangesNothing) {
  cRTreeHeader other;
  SizeHeader(other, {32, 32, 32});
  cRTreeLeafItem foreign(&other);
  // Starts nonzero, so a zero afterwards shows that the call itself wrote it.
  uint64_t removed = 7;
  // A reversed box, then a point of another space.
  EXPECT_FALSE(mTree->Tree().DeleteBox(mHigh.GetTuple(), mLow.GetTuple(), removed));
  EXPECT_EQ(removed, 0u);
  EXPECT_FALSE(mTree->Tree().Delete(foreign.GetTuple(), 0, removed));
  EXPECT_FALSE(mTree->Tree().DeleteBox(foreign.GetTuple(), foreign.GetTuple(), removed));
  EXPECT_EQ(mTree->Header().mLeafItemCount, 300u);

  const std::vector<uint8_t> before = mTree->StoredBytes();
  ASSERT_TRUE(mTree->Reopen(true));
  Bind();
  EXPECT_FALSE(mTree->Tree().DeleteBox(mLow.GetTuple(), mHigh.GetTuple(), removed));
  // Point 3 is (3 % 17, 3) with value 3: a real match, so only the read-only state can refuse it.
  SetPoint(mLow.GetTuple(), {3, 3});
  EXPECT_FALSE(mTree->Tree().Delete(mLow.GetTuple(), 3, removed));
  EXPECT_EQ(removed, 0u);
  EXPECT_EQ(mTree->Find({3, 3}), std::vector<int32_t>{3});
  EXPECT_EQ(mTree->StoredBytes(), before);

  std::unique_ptr<cRTree> unattached(cRTree::Build(mHeader));
  ASSERT_TRUE(unattached);
  EXPECT_FALSE(unattached->Delete(mLow.GetTuple(), 3, removed));
}

TEST_F(DeleteTest, ADeleteOfWhatIsNotThereSucceedsWithNothingRemoved) {
  uint64_t removed = 7;
  SetPoint(mLow.GetTuple(), {3, 3});
  EXPECT_TRUE(mTree->Tree().Delete(mLow.GetTuple(), 4, removed));  // the point holds 3, not 4
  EXPECT_EQ(removed, 0u);
  // Second coordinates 50 to 60 exist, but no first coordinate exceeds 16, so the box is empty.
  SetPoint(mLow.GetTuple(), {50, 50});
  SetPoint(mHigh.GetTuple(), {60, 60});
  EXPECT_TRUE(mTree->Tree().DeleteBox(mLow.GetTuple(), mHigh.GetTuple(), removed));
  EXPECT_EQ(removed, 0u);
  EXPECT_EQ(mTree->Header().mLeafItemCount, 300u);
}

#if !defined(_WIN32)
// Deletes that free and move nodes, and a tree emptied altogether, are all undone by a crash before the
// next commit.
TEST_F(DeleteTest, ACrashBeforeTheCommitLeavesTheLastCommit) {
  for (bool everything : {false, true}) {
    // A fatal assertion inside Fill only leaves Fill; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(Fill());
    const std::vector<uint8_t> committed = mTree->StoredBytes();
    const uint64_t nodes = mTree->Header().GetNodeCount();
    ASSERT_TRUE(RunAndCrash([&] {
      uint64_t removed = 0;
      if (everything) return mTree->Tree().DeleteBox(mLow.GetTuple(), mHigh.GetTuple(), removed) && removed == 300;
      for (int32_t i = 0; i < 300; i += 2) {
        SetPoint(mLow.GetTuple(), {uint64_t(i % 17), uint64_t(i)});
        if (!mTree->Tree().Delete(mLow.GetTuple(), i, removed) || removed != 1) return false;
      }
      // A lower node count proves that the 150 single deletes really freed nodes.
      return mTree->Header().GetNodeCount() < nodes;
    }));
    mTree.reset();
    cRTreeHeader header;
    SizeHeader(header, {32, 32}, 256);
    std::unique_ptr<cRTree> tree(cRTree::Build(header));
    ASSERT_TRUE(tree->Open(cTreeOnFile::FILE_NAME, false, 20, -1));
    std::string problem;
    EXPECT_TRUE(cTreeChecker(*tree).Check(problem)) << problem;
    EXPECT_EQ(tree->GetHeader()->mLeafItemCount, 300u);
    ASSERT_TRUE(tree->Close());
    // Opening and closing after the crash must reproduce the committed file byte for byte.
    EXPECT_EQ(GetFile(cTreeOnFile::FILE_NAME), std::string(committed.begin(), committed.end()));
  }
}
#endif

}  // namespace
