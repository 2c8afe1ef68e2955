// Randomised runs of inserts and deletes against a brute-force model: deletes by point and value and by
// box, batches between reopens (one through a cache small enough to evict all the time), and after every
// batch the checker, the header's counts, the file's length and every kind of query agree with the model.
// Deleting everything leaves a new file's tree, which takes points again. A bulk-built tree, whose nodes are
// full and whose boxes may overlap, takes deletes too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "ModelSupport.h"
#include "TreeAlgorithmSupport.h"
#include "bulk/cBulkBuilder.h"

namespace {

struct DeleteCase {
  const char* name;
  std::vector<int32_t> bits;
  uint32_t innerCapacity;  // 0: the default sizing
  uint32_t leafCapacity;
  uint64_t span;           // coordinates drawn below this (0: the whole width), so points repeat
  int32_t values;          // values drawn below this, so items of one point share values
  uint32_t batchSize;
};

const DeleteCase kDeleteCases[] = {
    {"Plane32", {32, 32}, 10, 12, 0, 1 << 30, 600},
    {"Plane32Default", {32, 32}, 0, 0, 0, 1 << 30, 1500},
    // Inner nodes wide enough to fall below their minimum fill before they fall empty.
    {"Plane32WideInner", {32, 32}, 30, 6, 0, 1 << 30, 1500},
    {"Space3With40Bits", {32, 40, 16}, 8, 8, 0, 1 << 30, 500},
    {"Line16Duplicates", {16}, 5, 6, 100, 3, 500},
    {"Line16DuplicatesDefault", {16}, 0, 0, 200, 3, 1500},
};

void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

class DeleteModelTest : public TempDirTest, public ::testing::WithParamInterface<DeleteCase> {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    const DeleteCase& c = GetParam();
    SizeHeader(mHeader, c.bits);
    if (c.innerCapacity != 0) {
      SizeHeader(mHeader, c.bits, 4 + c.innerCapacity * (mHeader.mNodeItemSize + 4), c.leafCapacity);
      ASSERT_EQ(mHeader.mInnerItemCapacity, c.innerCapacity);
    }
    for (int32_t bits : c.bits) {
      const uint64_t top = bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
      mMax.push_back(c.span != 0 ? std::min(top, c.span - 1) : top);
    }
    mTree.reset(new cTreeOnFile(mHeader));
    ASSERT_TRUE(mTree->IsReady());
    Bind();
  }

  void Bind() {
    mLow.Resize(&mTree->Header());
    mHigh.Resize(&mTree->Header());
  }

  uint64_t Draw(uint64_t low, uint64_t high) {
    const uint64_t span = high - low + 1;
    const uint64_t word = mRandom();
    return span == 0 ? word : low + word % span;
  }

  tPoint Uniform() {
    tPoint point;
    for (uint64_t max : mMax) point.push_back(Draw(0, max));
    return point;
  }

  // Corners of a box around a stored point, about 1/`share` of the domain wide.
  std::pair<tPoint, tPoint> BoxNear(const tPoint& centre, uint64_t share) {
    tPoint low, high;
    for (uint32_t d = 0; d < centre.size(); d++) {
      const uint64_t radius = mMax[d] / share;
      low.push_back(centre[d] > radius ? centre[d] - radius : 0);
      high.push_back(mMax[d] - centre[d] > radius ? centre[d] + radius : mMax[d]);
    }
    return {low, high};
  }

  const tPoint& StoredPoint() {
    auto it = mModel.begin();
    std::advance(it, static_cast<long>(Draw(0, mModel.size() - 1)));
    return it->first;
  }

  void InsertBatch() {
    for (uint32_t i = 0; i < GetParam().batchSize; i++) {
      const tPoint point = Uniform();
      const int32_t value = static_cast<int32_t>(Draw(0, static_cast<uint64_t>(GetParam().values) - 1));
      ASSERT_TRUE(mTree->Insert(point, value));
      mModel.emplace(point, value);
    }
  }

  uint64_t DeletePoint(const tPoint& point, int32_t value) {
    SetPoint(mLow.GetTuple(), point);
    uint64_t removed = 99;
    EXPECT_TRUE(mTree->Tree().Delete(mLow.GetTuple(), value, removed));
    const uint64_t expected = EraseMatching(mModel, mModel.lower_bound(point), mModel.upper_bound(point),
                                            [value](const auto& entry) { return entry.second == value; });
    EXPECT_EQ(removed, expected);
    return removed;
  }

  uint64_t DeleteBox(const tPoint& low, const tPoint& high) {
    SetPoint(mLow.GetTuple(), low);
    SetPoint(mHigh.GetTuple(), high);
    uint64_t removed = 99;
    EXPECT_TRUE(mTree->Tree().DeleteBox(mLow.GetTuple(), mHigh.GetTuple(), removed));
    const uint64_t expected = EraseMatching(mModel, mModel.begin(), mModel.end(),
                                            [&](const auto& entry) { return IsInside(entry.first, low, high); });
    EXPECT_EQ(removed, expected);
    return removed;
  }

  // Mostly stored items by point and value, some stored points with a value they may lack, some random
  // points; then a few small boxes (of single points on a line, whose points repeat).
  void DeleteBatch(uint32_t count) {
    for (uint32_t i = 0; i < count && !mModel.empty(); i++) {
      const uint64_t kind = Draw(0, 9);
      if (kind < 7) {
        auto it = mModel.begin();
        std::advance(it, static_cast<long>(Draw(0, mModel.size() - 1)));
        const tPoint point = it->first;
        DeletePoint(point, it->second);
      } else if (kind < 9) {
        const tPoint point = StoredPoint();
        DeletePoint(point, static_cast<int32_t>(Draw(0, static_cast<uint64_t>(GetParam().values) - 1)));
      } else {
        DeletePoint(Uniform(), 0);
      }
      ASSERT_FALSE(HasFailure()) << "delete " << i;
    }
    for (int i = 0; i < 5 && !mModel.empty(); i++) {
      const tPoint centre = StoredPoint();
      const auto box = BoxNear(centre, mMax.size() == 1 ? ~uint64_t(0) : 40);
      DeleteBox(box.first, box.second);
      ASSERT_FALSE(HasFailure()) << "box " << i;
    }
  }

  void ExpectQuery(const tPoint& low, const tPoint& high, const std::string& stage) {
    ExpectQueryMatches(*mTree, mModel, low, high, stage);
  }

  // The checker, the counts, point queries at stored and random points, boxes and the whole domain.
  void Verify(const std::string& stage) {
    ASSERT_EQ(mTree->Problems(), "") << stage;
    const cRTreeHeader& header = mTree->Header();
    ASSERT_EQ(header.mLeafItemCount, mModel.size()) << stage;
    for (int i = 0; i < 60 && !mModel.empty(); i++) {
      const tPoint point = StoredPoint();
      ExpectQuery(point, point, stage + ", stored point");
    }
    for (int i = 0; i < 30; i++) {
      const tPoint point = Uniform();
      ExpectQuery(point, point, stage + ", random point");
      const auto box = BoxNear(mModel.empty() ? point : StoredPoint(), 20);
      ExpectQuery(box.first, box.second, stage + ", box");
    }
    ExpectQuery(tPoint(mMax.size(), 0), mMax, stage + ", whole domain");
  }

  // After a commit the file ends at its last node.
  void ExpectFileLength(const std::string& stage) {
    const uint64_t length = mTree->StoredBytes().size();
    const cRTreeHeader& header = mTree->Header();
    EXPECT_EQ(length, header.mHeaderSize + uint64_t(header.GetNodeCount()) * header.mNodeSize) << stage;
  }

  cRTreeHeader mHeader;
  std::unique_ptr<cTreeOnFile> mTree;
  tPointModel mModel;
  std::vector<uint64_t> mMax;
  cRTreeLeafItem mLow;
  cRTreeLeafItem mHigh;
  std::mt19937_64 mRandom{20261225};
};

TEST_P(DeleteModelTest, QueriesMatchTheModelThroughInsertsDeletesAndReopens) {
  for (int round = 0; round < 4; round++) {
    const std::string stage = "round " + std::to_string(round);
    ASSERT_NO_FATAL_FAILURE(InsertBatch());
    ASSERT_NO_FATAL_FAILURE(DeleteBatch(static_cast<uint32_t>(mModel.size() / 4)));
    ASSERT_NO_FATAL_FAILURE(Verify(stage));
    // Every other round through a cache of three slots, which evicts at every step.
    const bool tiny = round % 2 == 0;
    ASSERT_TRUE(mTree->Reopen(false, tiny ? 3 : 20, tiny ? 1 : -1));
    Bind();
    ASSERT_NO_FATAL_FAILURE(ExpectFileLength(stage));
    ASSERT_NO_FATAL_FAILURE(Verify(stage + ", reopened"));
  }
  ASSERT_NO_FATAL_FAILURE(DeleteBatch(static_cast<uint32_t>(mModel.size() * 3 / 4)));
  ASSERT_NO_FATAL_FAILURE(Verify("after a long run of deletes"));
  ASSERT_TRUE(mTree->Reopen(true));
  Bind();
  ASSERT_NO_FATAL_FAILURE(Verify("reopened read-only"));
}

TEST_P(DeleteModelTest, DeletingEverythingLeavesANewFilesTreeThatTakesPointsAgain) {
  ASSERT_NO_FATAL_FAILURE(InsertBatch());
  ASSERT_NO_FATAL_FAILURE(DeleteBatch(GetParam().batchSize / 3));
  ASSERT_NO_FATAL_FAILURE(DeleteBox(tPoint(mMax.size(), 0), mMax));
  ASSERT_NO_FATAL_FAILURE(Verify("emptied"));
  const cRTreeHeader& header = mTree->Header();
  EXPECT_EQ(header.mRootIndex, 0);
  EXPECT_EQ(header.mLastNodeIndex, 1);
  EXPECT_EQ(header.mHeight, 1);
  EXPECT_EQ(header.mInnerItemCount, 0u);
  ASSERT_TRUE(mTree->Reopen(false));
  Bind();
  ASSERT_NO_FATAL_FAILURE(ExpectFileLength("emptied"));
  ASSERT_NO_FATAL_FAILURE(InsertBatch());
  ASSERT_NO_FATAL_FAILURE(Verify("filled again"));
  // Item by item down to nothing, through the point deletes alone; the tree grows lower on the way.
  const int32_t height = mTree->Header().mHeight;
  bool fell = false;
  while (!mModel.empty()) {
    const auto item = *mModel.begin();
    ASSERT_GT(DeletePoint(item.first, item.second), 0u);
    fell = fell || (mTree->Header().mHeight < height && !mModel.empty());
  }
  EXPECT_TRUE(fell || height == 1);
  ASSERT_NO_FATAL_FAILURE(Verify("emptied by points"));
  EXPECT_EQ(mTree->Header().mLastNodeIndex, 1);
}

TEST_P(DeleteModelTest, DeletesAndInsertsOnABulkBuiltTreeMatchTheModel) {
  ASSERT_TRUE(mTree->Tree().Close());
  cBulkBuilder builder;
  ASSERT_TRUE(builder.Open(cTreeOnFile::FILE_NAME, mHeader, cBulkOptions()));
  for (uint32_t i = 0; i < 2 * GetParam().batchSize; i++) {
    const tPoint point = Uniform();
    const int32_t value = static_cast<int32_t>(Draw(0, static_cast<uint64_t>(GetParam().values) - 1));
    ASSERT_TRUE(builder.AddWords(point.data(), value));
    mModel.emplace(point, value);
  }
  ASSERT_TRUE(builder.Finish());
  ASSERT_TRUE(mTree->Reopen(false));
  Bind();
  ASSERT_NO_FATAL_FAILURE(Verify("bulk-built"));
  for (int round = 0; round < 2; round++) {
    ASSERT_NO_FATAL_FAILURE(DeleteBatch(static_cast<uint32_t>(mModel.size() / 3)));
    ASSERT_NO_FATAL_FAILURE(Verify("bulk-built, deletes " + std::to_string(round)));
    ASSERT_NO_FATAL_FAILURE(InsertBatch());
    ASSERT_TRUE(mTree->Reopen(false));
    Bind();
    ASSERT_NO_FATAL_FAILURE(ExpectFileLength("bulk-built, round " + std::to_string(round)));
    ASSERT_NO_FATAL_FAILURE(Verify("bulk-built, reopened " + std::to_string(round)));
  }
}

INSTANTIATE_TEST_SUITE_P(Spaces, DeleteModelTest, ::testing::ValuesIn(kDeleteCases),
                         [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

}  // namespace
