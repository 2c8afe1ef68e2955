// Randomised runs against a brute-force model: after every batch of insertions the checker passes and
// point and range queries return exactly the model's values, also after reopening the file read-write and
// read-only, and with a cache small enough to evict all the time.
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

namespace {

enum class eSpread { UNIFORM, CLUSTERED, DUPLICATED };

// One tree shape and one kind of point data. `bits` has one entry per dimension, so its length
// sets the dimension.
struct ModelCase {
  const char* name;
  std::vector<int32_t> bits;
  uint32_t innerCapacity;  // 0: the default sizing
  // Read only when `innerCapacity` is not 0; the default sizing ignores it.
  uint32_t leafCapacity;
  eSpread spread;
  // The test inserts four batches, so a size of 300 ends with 1200 stored points.
  uint32_t batchSize;
};

// The names become the suffixes of the test names, so they must stay unique and hold only letters,
// digits and underscores.
const ModelCase kModelCases[] = {
    {"Plane32Default", {32, 32}, 0, 0, eSpread::UNIFORM, 1000},
    {"Plane32Deep", {32, 32}, 3, 1, eSpread::UNIFORM, 300},
    {"Plane8Capacity2", {8, 8}, 2, 2, eSpread::UNIFORM, 300},
    {"Plane32Capacity2", {32, 32}, 2, 3, eSpread::CLUSTERED, 300},
    {"Plane32Clustered", {32, 32}, 3, 2, eSpread::CLUSTERED, 400},
    {"Plane32Duplicated", {32, 32}, 3, 1, eSpread::DUPLICATED, 700},
    {"Plane32DuplicatedDefault", {32, 32}, 0, 0, eSpread::DUPLICATED, 1000},
    {"Space3x32Deep", {32, 32, 32}, 3, 2, eSpread::UNIFORM, 300},
    {"Space4x20Default", {20, 20, 20, 20}, 0, 0, eSpread::UNIFORM, 800},
    {"Space4x20Deep", {20, 20, 20, 20}, 3, 2, eSpread::CLUSTERED, 300},
    {"Mixed12x24x32Deep", {12, 24, 32}, 3, 2, eSpread::CLUSTERED, 300},
    {"Mixed10x20x40Default", {10, 20, 40}, 0, 0, eSpread::UNIFORM, 800},
    {"Mixed10x20x40Deep", {10, 20, 40}, 3, 3, eSpread::CLUSTERED, 300},
    {"Line8Default", {8}, 0, 0, eSpread::UNIFORM, 500},
    {"Line8Deep", {8}, 4, 2, eSpread::UNIFORM, 300},
    {"Line16Deep", {16}, 3, 3, eSpread::CLUSTERED, 300},
    {"Line16Duplicated", {16}, 0, 0, eSpread::DUPLICATED, 700},
    {"Space8x16Default", {16, 16, 16, 16, 16, 16, 16, 16}, 0, 0, eSpread::UNIFORM, 500},
    {"Space8x16Deep", {16, 16, 16, 16, 16, 16, 16, 16}, 3, 2, eSpread::CLUSTERED, 250},
};

// GoogleTest finds this by argument lookup and prints the name; without it a failure would show
// the raw bytes of the parameter.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

// Node size holding `innerCapacity` entries, the leaf capacity lowered to `leafCapacity`.
void SizeDeepHeader(cRTreeHeader& header, const std::vector<int32_t>& bits, uint32_t innerCapacity,
                    uint32_t leafCapacity) {
  // This first sizing sets `mNodeItemSize`, which the node size below is computed from; the second
  // call then applies the result.
  SizeHeader(header, bits);
  // An entry costs its item plus 4 bytes, and the node 4 bytes more. With 16-byte items and a
  // capacity of 3 that is 4 + 3 * 20 = 64.
  const uint32_t nodeSize = 4 + innerCapacity * (header.mNodeItemSize + 4);
  SizeHeader(header, bits, nodeSize, leafCapacity);
  EXPECT_EQ(header.mInnerItemCapacity, innerCapacity);
  EXPECT_LE(header.LeafRecordSize(), nodeSize) << "the leaf capacity fits the node";
}

// Keeps a tree and an in-memory model side by side: insertions go to both with the same value, and
// queries on the tree are compared with the model. GoogleTest builds a new fixture for each case,
// so no case sees the points of another.
class TreeModelTest : public TempDirTest, public ::testing::WithParamInterface<ModelCase> {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    const ModelCase& c = GetParam();
    if (c.innerCapacity == 0) {
      SizeHeader(mHeader, c.bits);
    } else {
      SizeDeepHeader(mHeader, c.bits, c.innerCapacity, c.leafCapacity);
    }
    // Shifting a 64-bit value by 64 is undefined, hence the separate branch. A dimension of 8 bits
    // gives 255.
    for (int32_t bits : c.bits) mMax.push_back(bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1);
    // `Uniform` reads `mMax`, so the limits must be filled first. These draws also advance the
    // shared generator: another number of centres changes the points that follow.
    for (int i = 0; i < 5; i++) mCentres.push_back(Uniform());
    mDuplicate = Uniform();
    mTree.reset(new cTreeOnFile(mHeader));
    ASSERT_TRUE(mTree->IsReady());
  }

  // From `low` to `high`, both included, scaled from the generator's 64-bit output by hand: the standard
  // distributions leave their algorithms to each library, and every build must draw the same points.
  uint64_t Draw(uint64_t low, uint64_t high) {
    const uint64_t span = high - low + 1;  // 0 for the whole 64-bit range
    const uint64_t word = mRandom();
    // Needs `low` <= `high`. For 0 to 9 the span is 10, and the remainder runs from 0 to 9.
    return span == 0 ? word : low + word % span;
  }

  template <class T>
  void Shuffle(std::vector<T>& items) {
    // Fisher-Yates from the back: the last open place swaps with one at or before it. An empty or
    // single-element list draws nothing.
    for (uint64_t i = items.size(); i > 1; i--) std::swap(items[i - 1], items[static_cast<size_t>(Draw(0, i - 1))]);
  }

  tPoint Uniform() {
    tPoint point;
    for (uint64_t max : mMax) point.push_back(Draw(0, max));
    return point;
  }

  // Within 1 + 1/`share` of the domain of `centre` in every dimension, clipped to the domain.
  tPoint Near(const tPoint& centre, uint64_t share) {
    tPoint point;
    for (uint32_t d = 0; d < centre.size(); d++) {
      // The 1 keeps the radius above zero in small domains: 8 bits with a share of 2000 give 1 +
      // 255 / 2000 = 1, while 32 bits give 2147484.
      const uint64_t radius = 1 + mMax[d] / share;
      // Compared before subtracting, because unsigned values would wrap: centre 5 with radius 10
      // gives 0.
      const uint64_t low = centre[d] > radius ? centre[d] - radius : 0;
      // Compares the distance left to the maximum, so that `centre` + `radius` cannot overflow in
      // a 64-bit domain.
      const uint64_t high = mMax[d] - centre[d] > radius ? centre[d] + radius : mMax[d];
      point.push_back(Draw(low, high));
    }
    return point;
  }

  tPoint NextPoint() {
    switch (GetParam().spread) {
      case eSpread::CLUSTERED:
        return Near(mCentres[Draw(0, mCentres.size() - 1)], 2000);
      case eSpread::DUPLICATED:
        // About nine draws in ten return the same point, so a batch of 700 stores it some 630
        // times under different values.
        return Draw(0, 9) != 0 ? mDuplicate : Uniform();
      case eSpread::UNIFORM:
        break;
    }
    return Uniform();
  }

  void InsertBatch() {
    for (uint32_t i = 0; i < GetParam().batchSize; i++) {
      const tPoint point = NextPoint();
      // A fatal assertion leaves only this method; the test wraps the call in
      // ASSERT_NO_FATAL_FAILURE to stop as well.
      ASSERT_TRUE(mTree->Insert(point, mNextValue)) << "point " << mNextValue;
      // Values count up across batches and reopens, so equal points can still be told apart by
      // their values.
      mModel.emplace(point, mNextValue++);
    }
  }

  void ExpectQuery(const tPoint& low, const tPoint& high, const std::string& stage) {
    ExpectQueryMatches(*mTree, mModel, low, high, stage);
  }

  // The checker, point queries at stored and random points, random boxes large and small, the whole domain.
  void Verify(const std::string& stage) {
    ASSERT_EQ(mTree->Problems(), "") << stage;
    ASSERT_EQ(mTree->Header().mLeafItemCount, mModel.size()) << stage;
    std::vector<tPoint> stored;
    // `upper_bound` jumps past the entries with an equal key, so a point stored many times is
    // listed once.
    for (auto it = mModel.begin(); it != mModel.end(); it = mModel.upper_bound(it->first)) stored.push_back(it->first);
    Shuffle(stored);
    // Cut after the shuffle, so the sample is random and not the first 150 points in key order.
    stored.resize(std::min<size_t>(stored.size(), 150));
    for (const tPoint& point : stored) ExpectQuery(point, point, stage + ", stored point");
    for (int i = 0; i < 20; i++) {
      const tPoint point = Uniform();
      ExpectQuery(point, point, stage + ", random point");
    }
    for (int i = 0; i < 30; i++) {
      tPoint low = Uniform(), high = Uniform();
      // Even rounds take a small box around a stored point, with corners within about 1% of the
      // domain; odd rounds keep the two random corners, which tend to span a large box.
      if (i % 2 == 0) {
        const tPoint centre = stored.empty() ? Uniform() : stored[i % stored.size()];
        low = Near(centre, 100);
        high = Near(centre, 100);
      }
      for (uint32_t d = 0; d < low.size(); d++) {
        // Sorted per dimension: corners (5,1) and (2,9) become (2,1) and (5,9).
        if (low[d] > high[d]) std::swap(low[d], high[d]);
      }
      ExpectQuery(low, high, stage + ", box");
    }
    ExpectQuery(tPoint(mMax.size(), 0), mMax, stage + ", whole domain");
  }

  cRTreeHeader mHeader;
  std::unique_ptr<cTreeOnFile> mTree;
  tPointModel mModel;
  std::vector<uint64_t> mMax;
  std::vector<tPoint> mCentres;
  tPoint mDuplicate;
  std::mt19937_64 mRandom{20240601};  // its output is the same on every platform
  int32_t mNextValue = 0;
};

TEST_P(TreeModelTest, QueriesMatchTheModelThroughBatchesAndReopens) {
  for (int batch = 0; batch < 3; batch++) {
    ASSERT_NO_FATAL_FAILURE(InsertBatch());
    ASSERT_NO_FATAL_FAILURE(Verify("batch " + std::to_string(batch)));
  }
  ASSERT_TRUE(mTree->Reopen(false));
  ASSERT_NO_FATAL_FAILURE(Verify("reopened read-write"));
  ASSERT_TRUE(mTree->Reopen(true, 3, 1));
  ASSERT_NO_FATAL_FAILURE(Verify("reopened read-only, 3 x 1 cache"));
  ASSERT_TRUE(mTree->Reopen(false, 3, 1));
  // The model survives the reopens, so the next check expects the old points and the new ones
  // together.
  ASSERT_NO_FATAL_FAILURE(InsertBatch());
  ASSERT_NO_FATAL_FAILURE(Verify("more points through a 3 x 1 cache"));
  // Opening once more shows whether the points inserted through the small cache reached the file.
  ASSERT_TRUE(mTree->Reopen(true));
  ASSERT_NO_FATAL_FAILURE(Verify("reopened read-only"));
}

INSTANTIATE_TEST_SUITE_P(Spaces, TreeModelTest, ::testing::ValuesIn(kModelCases),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

}  // namespace
