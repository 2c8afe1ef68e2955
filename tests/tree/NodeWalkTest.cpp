#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "TreeAlgorithmSupport.h"
#include "storage/cTreeCache.h"
#include "stream/cInputStream.h"
#include "tree/cNodeWalk.h"

namespace {

// Offset of the first link in a node record of two entries: the count word and two 16-byte inner items.
const uint32_t FIRST_LINK = 4 + 2 * 16;

// What a walk handed its visitor, one line each: "inner 6 at 0 from -1/0", "leaf 1 at 2 from 0/0",
// "problem ...". `mStopAtProblems` stops the walk at the first problem; `mOnlyEntry` follows only that entry
// of the root.
class cRecordingVisitor : public cNodeWalk::cVisitor {
 public:
  bool Problem(const std::string& text) override {
    mSeen.push_back("problem " + text);
    return !mStopAtProblems;
  }
  bool VisitInner(const tInnerNode&, uint32_t index, uint32_t level, const cNodeWalk::cOrigin& origin) override {
    Note("inner", index, level, origin);
    return true;
  }
  void VisitLeaf(const cRTreeLeafNode&, uint32_t index, uint32_t level, const cNodeWalk::cOrigin& origin) override {
    Note("leaf", index, level, origin);
  }
  bool Follow(const tInnerNode&, uint32_t entry, uint32_t level) override {
    return level != 0 || mOnlyEntry < 0 || entry == static_cast<uint32_t>(mOnlyEntry);
  }

  bool mStopAtProblems = false;
  int32_t mOnlyEntry = -1;
  std::vector<std::string> mSeen;

 private:
  void Note(const char* kind, uint32_t index, uint32_t level, const cNodeWalk::cOrigin& origin) {
    mSeen.push_back(std::string(kind) + " " + std::to_string(index) + " at " + std::to_string(level) + " from " +
                    std::to_string(origin.mParent) + "/" + std::to_string(origin.mEntry));
  }
};

// Thirteen points on the diagonal in a tree of 3-entry inner nodes and 4-item leaves (64-byte nodes, 2 x 32
// bits): root 6 over inner nodes 0 (leaves 1 and 2) and 5 (leaves 3 and 4). The walk reads the closed file
// through a cache of its own, as the tool does.
class NodeWalkTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    SizeHeader(mHeader, {32, 32}, 64);
    cTreeOnFile tree(mHeader);
    ASSERT_TRUE(tree.IsReady());
    for (uint64_t i = 1; i <= 13; i++) ASSERT_TRUE(tree.Insert({i, i}, static_cast<int32_t>(i)));
    ASSERT_EQ(tree.Header().mRootIndex, 6);
    mStored.reset(new cRTreeHeader(tree.Header()));
  }

  // Overwrites a word of node `node` at `offset` in the closed file.
  void Patch(uint32_t node, uint32_t offset, uint32_t word) {
    std::fstream file(cTreeOnFile::FILE_NAME, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(
        static_cast<std::streamoff>(uint64_t(mStored->mHeaderSize) + uint64_t(node) * mStored->mNodeSize + offset));
    file.write(reinterpret_cast<const char*>(&word), sizeof word);
  }

  bool Walk(cRecordingVisitor& visitor) {
    cInputStream stream;
    EXPECT_TRUE(stream.Open(cTreeOnFile::FILE_NAME, cPlatformFile::OPEN_EXISTING));
    cTreeCache cache;
    EXPECT_TRUE(cache.Open(4, 2, mStored.get(), &stream, true));
    const bool walked = cNodeWalk(cache, *mStored).Run(visitor);
    cache.Close();
    stream.Close();
    return walked;
  }

  cRTreeHeader mHeader;
  std::unique_ptr<cRTreeHeader> mStored;  // the header as the file holds it
};

TEST_F(NodeWalkTest, VisitsEveryNodeOnceDepthFirstInEntryOrder) {
  cRecordingVisitor visitor;
  EXPECT_TRUE(Walk(visitor));
  const std::vector<std::string> expected = {"inner 6 at 0 from -1/0", "inner 0 at 1 from 6/0", "leaf 1 at 2 from 0/0",
                                             "leaf 2 at 2 from 0/1",   "inner 5 at 1 from 6/1", "leaf 3 at 2 from 5/0",
                                             "leaf 4 at 2 from 5/1"};
  EXPECT_EQ(visitor.mSeen, expected);
}

TEST_F(NodeWalkTest, LeavesOutTheSubtreesItIsNotToFollow) {
  cRecordingVisitor visitor;
  visitor.mOnlyEntry = 1;
  EXPECT_TRUE(Walk(visitor));
  const std::vector<std::string> expected = {"inner 6 at 0 from -1/0", "inner 5 at 1 from 6/1", "leaf 3 at 2 from 5/0",
                                             "leaf 4 at 2 from 5/1"};
  EXPECT_EQ(visitor.mSeen, expected);
}

// A link beyond the node count in the first entry of node 0: the walk reports it instead of following it,
// then goes on, or stops where the visitor asks it to.
TEST_F(NodeWalkTest, GoesOnPastAProblemOrStopsThereAsTheVisitorAsks) {
  Patch(0, FIRST_LINK, 0x80000000u | 99);
  const std::string problem = "problem node 0 entry 0 links to node 99, beyond the 7 nodes";
  const struct {
    bool stop;
    bool walked;
    std::vector<std::string> seen;
  } cases[] = {
      {false,
       true,
       {"inner 6 at 0 from -1/0", "inner 0 at 1 from 6/0", problem, "leaf 2 at 2 from 0/1", "inner 5 at 1 from 6/1",
        "leaf 3 at 2 from 5/0", "leaf 4 at 2 from 5/1"}},
      {true, false, {"inner 6 at 0 from -1/0", "inner 0 at 1 from 6/0", problem}},
  };
  for (const auto& c : cases) {
    cRecordingVisitor visitor;
    visitor.mStopAtProblems = c.stop;
    EXPECT_EQ(Walk(visitor), c.walked) << "stop " << c.stop;
    EXPECT_EQ(visitor.mSeen, c.seen) << "stop " << c.stop;
  }
}

// Node 5's first entry leads to leaf 1, which node 0 leads to already: the walk reads it only once.
TEST_F(NodeWalkTest, ReachesANodeOnlyOnce) {
  Patch(5, FIRST_LINK, 0x80000000u | 1);
  cRecordingVisitor visitor;
  EXPECT_TRUE(Walk(visitor));
  const std::vector<std::string> expected = {
      "inner 6 at 0 from -1/0", "inner 0 at 1 from 6/0", "leaf 1 at 2 from 0/0",
      "leaf 2 at 2 from 0/1",   "inner 5 at 1 from 6/1", "problem node 1 is reached twice, again from node 5 entry 0",
      "leaf 4 at 2 from 5/1"};
  EXPECT_EQ(visitor.mSeen, expected);
}

}  // namespace
