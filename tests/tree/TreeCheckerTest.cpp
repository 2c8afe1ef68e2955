/*
 * Tests the tree checker by giving it a small tree of known shape, sound or damaged, and comparing
 * the problem it reports word for word. Damage is made in the stored file: the tree is closed, one
 * word of a node record is overwritten, and the file is opened again read-only. Header mismatches
 * are made in memory instead. A final test scatters random bytes over the node area and requires
 * only that checking, querying and inserting come back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "TreeAlgorithmSupport.h"

namespace {

// Offset of the first link in a node record of two entries: the count word and two 16-byte inner items.
const uint32_t FIRST_LINK = 4 + 2 * 16;

// Thirteen points on the diagonal in a tree of 3-entry inner nodes and 4-item leaves (64-byte nodes, 2 x 32
// bits): root 6 over inner nodes 0 (leaves 1 and 2) and 5 (leaves 3 and 4).
class TreeCheckerTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    SizeHeader(mHeader, {32, 32}, 64);
    Build();
  }

  void Build() {
    // Releases the file before the new tree is constructed on the same name.
    mTree.reset();
    mTree.reset(new cTreeOnFile(mHeader));
    ASSERT_TRUE(mTree->IsReady());
    // The ascending order fixes the shape of the tree. The damage cases name nodes by number, so
    // another order or count would make them hit the wrong records; the root index is asserted for
    // that reason.
    for (uint64_t i = 1; i <= 13; i++) ASSERT_TRUE(mTree->Insert({i, i}, static_cast<int32_t>(i)));
    ASSERT_EQ(mTree->Header().mRootIndex, 6);
  }

  // Closes the tree, overwrites a word of node `node` at `offset`, and opens the file read-only again.
  void Patch(uint32_t node, uint32_t offset, uint32_t word) {
    const uint64_t position = uint64_t(mTree->Header().mHeaderSize) + uint64_t(node) * mTree->Header().mNodeSize;
    // Closing first writes the nodes to the file and releases it, so the patch lands on final
    // bytes.
    mTree->Tree().Close();
    {
      std::fstream file(cTreeOnFile::FILE_NAME, std::ios::binary | std::ios::in | std::ios::out);
      file.seekp(static_cast<std::streamoff>(position + offset));
      file.write(reinterpret_cast<const char*>(&word), sizeof word);
    }
    ASSERT_TRUE(mTree->Reopen(true));
  }

  // Check leaves the string alone when the tree is sound and otherwise puts the first problem it
  // meets there.
  std::string FirstProblem() {
    std::string problem;
    EXPECT_FALSE(cTreeChecker(mTree->Tree()).Check(problem));
    return problem;
  }

  cRTreeHeader mHeader;
  std::unique_ptr<cTreeOnFile> mTree;
};

TEST_F(TreeCheckerTest, ASoundTreeHasNoProblems) {
  std::string problem = "unchanged";
  EXPECT_TRUE(cTreeChecker(mTree->Tree()).Check(problem));
  EXPECT_EQ(problem, "unchanged");
  ASSERT_TRUE(mTree->Reopen(true, 3, 1));
  EXPECT_TRUE(cTreeChecker(mTree->Tree()).FindProblems().empty());
}

TEST_F(TreeCheckerTest, AFreshTreeIsSound) {
  cRTreeHeader header;
  SizeHeader(header, {16});
  mTree.reset();
  mTree.reset(new cTreeOnFile(header));
  EXPECT_EQ(mTree->Problems(), "");
}

struct DamageCase {
  const char* name;
  uint32_t node;
  uint32_t offset;
  uint32_t word;
  const char* firstProblem;
  bool countsDiffer;  // a subtree is lost to the walk
};

// The offsets count from the start of a node record. Byte 4 + 8 passes the count word and the low
// corner, so it is the first coordinate of entry 0's high corner, here cut down to 2. FIRST_LINK +
// 4 is the second link, made to repeat the leaf of the first. Offset 0 is the count word itself.
const DamageCase kDamageCases[] = {
    {"entry box too small", 0, 4 + 8, 2, "node 0 entry 0 does not hold everything in node 1", false},
    {"link beyond the nodes", 0, FIRST_LINK, LEAF_FLAG | 99, "node 0 entry 0 links to node 99, beyond the 7 nodes",
     true},
    {"inner link at the leaf level", 0, FIRST_LINK, 1,
     "node 0 entry 0 links to the inner node 1 at level 2, where the leaf level is 2", true},
    {"leaf link above the leaf level", 6, FIRST_LINK, LEAF_FLAG | 0,
     "node 6 entry 0 links to the leaf node 0 at level 1, where the leaf level is 2", true},
    {"node reached twice", 0, FIRST_LINK + 4, LEAF_FLAG | 1, "node 1 is reached twice, again from node 0 entry 1",
     true},
    {"unreadable leaf", 1, 0, LEAF_FLAG | 99, "leaf 1 cannot be read", true},
};

TEST_F(TreeCheckerTest, DamageIsReportedNotFatal) {
  for (const DamageCase& c : kDamageCases) {
    // Each case starts from a new sound tree, as the previous patch is still in the file.
    Build();
    Patch(c.node, c.offset, c.word);
    EXPECT_EQ(FirstProblem(), c.firstProblem) << c.name;
    // When a subtree is lost, fewer nodes and items are reached than the header claims, so a count
    // problem must follow the first one. A box that is too small still lets the walk reach
    // everything.
    EXPECT_EQ(mTree->Problems().find("the header's") != std::string::npos, c.countsDiffer) << c.name;
  }
}

TEST_F(TreeCheckerTest, HeaderCountsMustMatchTheNodes) {
  mTree->Header().mLeafItemCount++;
  EXPECT_EQ(FirstProblem(), "the header's mLeafItemCount is 14, the nodes reached hold 13");
  // Undone before the next change, or this mismatch would remain the first problem reported.
  mTree->Header().mLeafItemCount--;
  // The last index goes from 6 to 7, which would mean 8 nodes where there are 7.
  mTree->Header().mLastNodeIndex++;
  EXPECT_EQ(FirstProblem(), "mLastNodeIndex + 1 is 8, the node count 7");
}

TEST_F(TreeCheckerTest, RandomDamageNeverEndsTheProcess) {
  for (uint64_t i = 8; i <= 60; i++) ASSERT_TRUE(mTree->Insert({i * 7 % 61, i}, static_cast<int32_t>(i)));
  mTree->Tree().Close();
  std::vector<char> original;
  {
    std::ifstream file(cTreeOnFile::FILE_NAME, std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  const size_t nodeArea = mTree->Header().mHeaderSize;
  ASSERT_GT(original.size(), nodeArea);
  // A fixed seed gives the same damage on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 60; round++) {
    std::vector<char> bytes = original;
    for (int k = 0; k < 1 + round % 8; k++) {
      // Only bytes behind the header area are changed, 1 to 8 per round. The header stays valid,
      // and the damage is left for the node walks to meet.
      bytes[nodeArea + random() % (bytes.size() - nodeArea)] = static_cast<char>(random());
    }
    {
      std::ofstream file(cTreeOnFile::FILE_NAME, std::ios::binary | std::ios::trunc);
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Read-only comes first, while the file still has exactly the damage of this round; the
    // writable pass may change it by its insert. The next round writes the whole file anew.
    for (bool readOnly : {true, false}) {
      if (!mTree->Reopen(readOnly, 3, 1)) continue;
      // The answers are ignored here and below, since random damage has no predictable result.
      // What counts is that each call returns.
      cTreeChecker(mTree->Tree()).FindProblems();
      mTree->Query({0, 0}, {0xFFFFFFFF, 0xFFFFFFFF});
      mTree->Find({5, 5});
      if (!readOnly) mTree->Insert({30, 30}, -1);
      cTreeChecker(mTree->Tree()).FindProblems();
      mTree->Tree().Close();
    }
  }
}

}  // namespace
