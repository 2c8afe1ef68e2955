// What deletes do to an inner node that falls below its fill where no sibling has room: a full bulk-built
// tree loses every point under one inner node but those of one leaf, so that the node is dissolved and
// the points left go back in through the insertion.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ModelSupport.h"
#include "TestSupport.h"
#include "TreeAlgorithmSupport.h"
#include "bulk/cBulkBuilder.h"

namespace {

const uint32_t INNER_CAPACITY = 30;
const uint32_t LEAF_CAPACITY = 6;
const uint32_t COLUMNS = 90;  // points on a grid of COLUMNS x ROWS, which fill a tree of three levels
const uint32_t ROWS = 60;

class DeleteCondenseTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    SizeHeader(mHeader, {32, 32});
    SizeHeader(mHeader, {32, 32}, 4 + INNER_CAPACITY * (mHeader.mNodeItemSize + 4), LEAF_CAPACITY);
    ASSERT_EQ(mHeader.mInnerItemCapacity, INNER_CAPACITY);
    mTree.reset(new cTreeOnFile(mHeader));
    ASSERT_TRUE(mTree->IsReady());
    ASSERT_TRUE(mTree->Tree().Close());
    cBulkBuilder builder;
    ASSERT_TRUE(builder.Open(cTreeOnFile::FILE_NAME, mHeader, cBulkOptions()));
    for (uint32_t i = 0; i < COLUMNS * ROWS; i++) {
      const tPoint point{(i % COLUMNS) * 1000, (i / COLUMNS) * 1000};
      ASSERT_TRUE(builder.AddWords(point.data(), static_cast<int32_t>(i)));
      mModel.emplace(point, static_cast<int32_t>(i));
    }
    ASSERT_TRUE(builder.Finish());
    ASSERT_TRUE(mTree->Reopen(false));
    mItem.Resize(&mTree->Header());
  }

  // The values under node `link`, read from the file's bytes.
  void Collect(const std::vector<uint8_t>& file, uint32_t link, std::set<int32_t>& values) {
    if ((link & LEAF_FLAG) != 0) {
      cRTreeLeafNode leaf;
      leaf.Init(&mTree->Header(), true);
      ASSERT_TRUE(ReadStoredNode(file, mTree->Header(), link & ~LEAF_FLAG, leaf));
      for (uint32_t i = 0; i < leaf.mItemCount; i++) values.insert(leaf.mItems[i]->mData);
      return;
    }
    tInnerNode node;
    node.Init(&mTree->Header(), false);
    ASSERT_TRUE(ReadStoredNode(file, mTree->Header(), link, node));
    for (uint32_t j = 0; j < node.mItemCount; j++) Collect(file, node.mLinks[j], values);
  }

  // The links of inner node `link`, read from the file's bytes.
  std::vector<uint32_t> Children(const std::vector<uint8_t>& file, uint32_t link) {
    tInnerNode node;
    node.Init(&mTree->Header(), false);
    EXPECT_TRUE(ReadStoredNode(file, mTree->Header(), link, node));
    std::vector<uint32_t> links;
    for (uint32_t j = 0; j < node.mItemCount; j++) links.push_back(node.mLinks[j]);
    return links;
  }

  cRTreeHeader mHeader;
  std::unique_ptr<cTreeOnFile> mTree;
  tPointModel mModel;
  cRTreeLeafItem mItem;
};

TEST_F(DeleteCondenseTest, AnInnerNodeNoSiblingCanTakeIsDissolvedAndItsPointsGoBackIn) {
  const std::vector<uint8_t> file = mTree->StoredBytes();
  const std::vector<uint32_t> root = Children(file, static_cast<uint32_t>(mTree->Header().mRootIndex));
  ASSERT_EQ(root.size(), INNER_CAPACITY);
  ASSERT_EQ(root[0] & LEAF_FLAG, 0u);
  ASSERT_NE(Children(file, root[0])[0] & LEAF_FLAG, 0u);
  // Siblings too full to take the node's last entries.
  for (uint32_t j = 1; j < root.size(); j++) {
    ASSERT_GT(Children(file, root[j]).size() + 2, INNER_CAPACITY) << "sibling " << j;
  }
  std::set<int32_t> under, kept;
  ASSERT_NO_FATAL_FAILURE(Collect(file, root[0], under));
  ASSERT_NO_FATAL_FAILURE(Collect(file, Children(file, root[0])[0], kept));
  const uint32_t nodesBefore = mTree->Header().GetNodeCount();
  for (auto it = mModel.begin(); it != mModel.end();) {
    if (under.count(it->second) == 0 || kept.count(it->second) != 0) {
      ++it;
      continue;
    }
    SetPoint(mItem.GetTuple(), it->first);
    uint64_t removed = 0;
    ASSERT_TRUE(mTree->Tree().Delete(mItem.GetTuple(), it->second, removed));
    ASSERT_EQ(removed, 1u) << "value " << it->second;
    it = mModel.erase(it);
  }
  EXPECT_EQ(mTree->Problems(), "");
  EXPECT_EQ(mTree->Header().mLeafItemCount, mModel.size());
  EXPECT_LT(mTree->Header().GetNodeCount(), nodesBefore);
  for (const auto& item : mModel) ExpectQueryMatches(*mTree, mModel, item.first, item.first, "point");
  ASSERT_TRUE(mTree->Reopen(true));
  EXPECT_EQ(mTree->Problems(), "");
  ExpectQueryMatches(*mTree, mModel, {0, 0}, {COLUMNS * 1000, ROWS * 1000}, "reopened, whole grid");
}

}  // namespace
