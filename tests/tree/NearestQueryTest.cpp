// The nearest-neighbour query against the brute-force model: random trees of several spaces, every metric,
// k from 0 to more than the tree holds, ties, largest distances, reopened trees with a cache that evicts all
// the time, after deletes and packed by the bulk build; then points of another space and a damaged file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "TreeAlgorithmSupport.h"
#include "TreeTestSupport.h"
#include "bulk/cBulkBuilder.h"
#include "tree/NearestModel.h"
#include "tree/cNearestQuery.h"

namespace {

using nearest_model::cModelDistance;
using nearest_model::cModelItem;

// Runs each nearest query twice, once on a tree in a file and once on a sorted list of the same
// items, and requires equal points, values and exact distances in equal order. A fixture keeps
// tree and list in step: inserts and deletes go to both, and its comparison cuts the sorted list
// by the query's count, ties and radius before running the query. The sorted list is made by the
// caller and must belong to the same point and metric. After a tree is reopened, the fixture's
// query point has to be bound again before the next query or delete.
enum class eSpread { UNIFORM, HIGH, COPIES };

// One space to test. SetUp turns it into a header and the coordinate limits, and its spread
// decides how points are drawn.
struct NearestCase {
  const char* name;
  std::vector<int32_t> bits;
  uint32_t innerCapacity;  // 0: the default sizing
  uint32_t leafCapacity;
  eSpread spread;
  uint32_t points;
};

const NearestCase kNearestCases[] = {
    {"Plane32", {32, 32}, 0, 0, eSpread::UNIFORM, 2000},
    {"Plane32Deep", {32, 32}, 3, 2, eSpread::UNIFORM, 600},
    {"Space4x20", {20, 20, 20, 20}, 0, 0, eSpread::UNIFORM, 1500},
    {"Mixed10x20x40Deep", {10, 20, 40}, 4, 3, eSpread::UNIFORM, 800},
    {"Line8", {8}, 0, 0, eSpread::UNIFORM, 1500},
    {"Line8Deep", {8}, 3, 2, eSpread::UNIFORM, 500},
    // Coordinates near 2^63 that differ by less than a double's spacing there.
    {"Plane64AboveDoubles", {64, 64}, 4, 3, eSpread::HIGH, 800},
    {"Space3x64AboveDoubles", {64, 64, 64}, 0, 0, eSpread::HIGH, 800},
    {"Plane32Copies", {32, 32}, 3, 2, eSpread::COPIES, 600},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of its raw bytes.
void PrintTo(const NearestCase& c, std::ostream* os) { *os << c.name; }

const eDistanceMetric kMetrics[] = {eDistanceMetric::SQUARED_EUCLIDEAN, eDistanceMetric::MANHATTAN,
                                    eDistanceMetric::CHEBYSHEV};

// A tree on a file with the model of what it holds, and the nearest query run on both.
class cNearestFixture {
 public:
  // Creates the tree first, because the query point takes its size from the space descriptor of
  // the tree's own header.
  explicit cNearestFixture(const cRTreeHeader& header) : mTree(new cTreeOnFile(header)) {
    mPoint.Resize(mTree->Tree().GetHeader()->GetSpaceDescriptor());
  }

  cTreeOnFile& Tree() { return *mTree; }
  std::vector<std::pair<nearest_model::tPoint, int32_t>>& Items() { return mItems; }

  // A failed insert returns before the model is changed. The assertion only leaves this function,
  // so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
  void Insert(const nearest_model::tPoint& point, int32_t value) {
    ASSERT_TRUE(mTree->Insert(point, value));
    mItems.emplace_back(point, value);
  }
  // Needed after each Reopen, so that the point is sized from the descriptor of the tree that is
  // open then.
  void Rebind() { mPoint.Resize(mTree->Tree().GetHeader()->GetSpaceDescriptor()); }
  // Deletes every item whose value is `value`, in the tree and in the model.
  void DeleteValue(int32_t value) {
    // The loop erases while it walks, so it advances either by the increment or by the iterator
    // that erase returns, not by both.
    for (auto it = mItems.begin(); it != mItems.end();) {
      if (it->second != value) {
        ++it;
        continue;
      }
      // The point is copied out before erase invalidates the iterator. Items equal in point and
      // value lead to one Delete call each, and each call must return true.
      SetPoint(mPoint, it->first);
      uint64_t removed = 0;
      ASSERT_TRUE(mTree->Tree().Delete(mPoint, value, removed));
      it = mItems.erase(it);
    }
  }

  // The query's results in the model's form.
  std::vector<cModelItem> Run(const nearest_model::tPoint& point, const cNearestOptions& options,
                              cNearestQuery::eOutcome expected = cNearestQuery::COMPLETE) {
    SetPoint(mPoint, point);
    cNearestResult result;
    // A non-fatal check, since a fatal one cannot be used in a function that returns a value. The
    // results are converted even when the outcome is not the expected one.
    EXPECT_EQ(mQuery.Run(mTree->Tree(), mPoint, options, result), expected);
    std::vector<cModelItem> found;
    const cRTreeHeader& header = mTree->Header();
    const cSpaceDescriptor& space = *header.GetSpaceDescriptor();
    // A record holds its coordinates one after another, each in whole bytes with the lowest first,
    // so the pointer moves on by each coordinate's own length.
    for (uint64_t i = 0; i < result.GetCount(); i++) {
      const uint8_t* record = result.GetRecord(i);
      cModelItem item;
      for (uint32_t d = 0; d < space.GetDimension(); d++) {
        uint64_t coordinate = 0;
        const uint32_t length = BitsToBytes(static_cast<uint32_t>(space.GetBitSize(d)));
        // Bytes 0x34, 0x12 give 0x1234. The cast comes before the shift because a coordinate may
        // need shifts of up to 56 bits.
        for (uint32_t b = 0; b < length; b++) coordinate |= static_cast<uint64_t>(record[b]) << (8 * b);
        record += length;
        item.mPoint.push_back(coordinate);
      }
      item.mValue = result.GetValue(i);
      // The distance words, read back as limbs.
      const uint32_t* words = result.GetDistance(i);
      // Each 32-bit word fills two 16-bit limbs: 0x00050003 becomes limbs 3 and 5. The bound stops
      // at six words, which fill all 12 limbs; limbs without a word stay 0.
      for (uint32_t w = 0; w < result.GetDistanceWords() && 2 * w + 1 < cModelDistance::LIMBS; w++) {
        item.mDistance.mLimbs[2 * w] = words[w] & 0xFFFF;
        item.mDistance.mLimbs[2 * w + 1] = words[w] >> 16;
      }
      found.push_back(item);
    }
    return found;
  }

  // The query against the model's items sorted for its point and metric.
  void Expect(const nearest_model::tPoint& point, const cNearestOptions& options, const std::vector<cModelItem>& sorted,
              const std::string& stage, cNearestQuery::eOutcome outcome = cNearestQuery::COMPLETE) {
    // The radius is given in words of any number and is widened to the model's limbs. {0, 0, 1}
    // sets limb 4 to 1, which is 2^64; absent words count as zero.
    cModelDistance max;
    const std::vector<uint32_t>& words = options.mMaxDistance;
    for (size_t w = 0; w < words.size() && 2 * w + 1 < cModelDistance::LIMBS; w++) {
      max.mLimbs[2 * w] = words[w] & 0xFFFF;
      max.mLimbs[2 * w + 1] = words[w] >> 16;
    }
    // Without a radius the model gets a null pointer, not the zero in max, which would leave only
    // items at distance 0.
    const std::vector<cModelItem> expected =
        nearest_model::Select(sorted, options.mCount, options.mWithTies, options.mHasMaxDistance ? &max : nullptr);
    const std::vector<cModelItem> found = Run(point, options, outcome);
    // The sizes are compared fatally first, because the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(found.size(), expected.size()) << stage;
    for (size_t i = 0; i < found.size(); i++) {
      ASSERT_EQ(found[i].mPoint, expected[i].mPoint) << stage << ", result " << i;
      ASSERT_EQ(found[i].mValue, expected[i].mValue) << stage << ", result " << i;
      ASSERT_TRUE(found[i].mDistance == expected[i].mDistance) << stage << ", result " << i;
    }
  }

 private:
  std::unique_ptr<cTreeOnFile> mTree;
  std::vector<std::pair<nearest_model::tPoint, int32_t>> mItems;
  cTuple mPoint;
  // One query object serves all runs of a fixture, so runs with different metrics, counts and
  // radii follow one another on it.
  cNearestQuery mQuery;
};

// Builds the header, the random points and the fixture for one case. Verify can be called at any
// stage, as it compares whatever the tree and the model hold then.
class NearestModelTest : public TempDirTest, public ::testing::WithParamInterface<NearestCase> {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    const NearestCase& c = GetParam();
    // The first call yields the inner item size of the space, which the second needs to compute a
    // node size. An inner node takes a 4-byte count word, then an item and a 4-byte link per
    // entry: 3 entries in a 2 x 32 bit space give 4 + 3 * (16 + 4) = 64 bytes.
    SizeHeader(mHeader, c.bits);
    if (c.innerCapacity != 0) {
      SizeHeader(mHeader, c.bits, 4 + c.innerCapacity * (mHeader.mNodeItemSize + 4), c.leafCapacity);
    }
    // Largest value per coordinate, such as 255 for 8 bits. 64 bits are a case apart, because
    // shifting a 64-bit word by 64 is undefined.
    for (int32_t bits : c.bits) mMax.push_back(bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1);
    // Has to follow the limits above: Draw makes one coordinate per limit, so it would return an
    // empty point without them.
    mCopy = Draw();
    mFixture.reset(new cNearestFixture(mHeader));
    ASSERT_TRUE(mFixture->Tree().IsReady());
  }

  uint64_t Below(uint64_t bound) {  // 0 to bound, both included
    const uint64_t word = mRandom();
    // For the largest bound, bound + 1 would wrap to 0 and the remainder would divide by zero, so
    // the whole word is taken.
    return bound == ~uint64_t(0) ? word : word % (bound + 1);
  }
  nearest_model::tPoint Draw() {
    nearest_model::tPoint point;
    for (uint64_t max : mMax) {
      // HIGH places coordinates at 2^63 plus a multiple of 700, up to 2,100,000. Doubles are 2048
      // apart there, so neighbouring values can round to the same double.
      point.push_back(GetParam().spread == eSpread::HIGH ? (uint64_t(1) << 63) + Below(3000) * 700 : Below(max));
    }
    return point;
  }
  nearest_model::tPoint NextPoint() {
    // Below(9) has ten outcomes, so about nine points in ten are the same copy. This fills several
    // leaves with items at equal distance.
    if (GetParam().spread == eSpread::COPIES && Below(9) != 0) return mCopy;
    return Draw();
  }

  // Queries at random points and stored points, with every metric and a table of options.
  void Verify(const std::string& stage) {
    const auto& items = mFixture->Items();
    // More than the tree holds, so that the query has to run out of items rather than reach its
    // count.
    const uint64_t more = items.size() + 5;
    struct Shape {
      uint64_t count;
      bool ties;
    };
    const Shape kShapes[] = {{0, false}, {1, false}, {1, true}, {10, false}, {10, true}, {more, false}};
    for (int q = 0; q < 6; q++) {
      // Even rounds use a fresh point, odd rounds a stored one, which gives distance 0. The empty
      // check also keeps items.size() - 1 from wrapping.
      const nearest_model::tPoint point = q % 2 == 0 || items.empty() ? Draw() : items[Below(items.size() - 1)].first;
      for (eDistanceMetric metric : kMetrics) {
        // Sorted once for a point and metric, then shared by all the counts and radii below.
        const std::vector<cModelItem> sorted = nearest_model::Sorted(items, metric, point);
        for (const Shape& shape : kShapes) {
          cNearestOptions options;
          options.mMetric = metric;
          options.mCount = shape.count;
          options.mWithTies = shape.ties;
          ASSERT_NO_FATAL_FAILURE(mFixture->Expect(
              point, options, sorted, stage + ", k " + std::to_string(shape.count) + (shape.ties ? " with ties" : "")));
        }
        // A radius around the point: all items within it, and the nearest 3 of them; a radius of 0.
        cNearestOptions options;
        options.mMetric = metric;
        options.mHasMaxDistance = true;
        // The radius is the exact distance of the 41st nearest item, or of the last if there are
        // fewer. An item lying on the radius counts as within it, so this tests the inclusive
        // edge. Six words hold all 12 limbs, so nothing is cut off.
        options.mMaxDistance = sorted.empty() ? std::vector<uint32_t>{7} : sorted[std::min<size_t>(40, sorted.size() - 1)].mDistance.Words(6);
        options.mCount = cNearestOptions::UNLIMITED;
        ASSERT_NO_FATAL_FAILURE(mFixture->Expect(point, options, sorted, stage + ", radius"));
        options.mCount = 3;
        options.mWithTies = true;
        ASSERT_NO_FATAL_FAILURE(mFixture->Expect(point, options, sorted, stage + ", radius, k 3 with ties"));
        // Only items at the query point itself remain. In odd rounds on a filled tree there is at
        // least one.
        options.mMaxDistance = {0};
        options.mCount = cNearestOptions::UNLIMITED;
        ASSERT_NO_FATAL_FAILURE(mFixture->Expect(point, options, sorted, stage + ", radius 0"));
      }
    }
  }

  cRTreeHeader mHeader;
  std::unique_ptr<cNearestFixture> mFixture;
  std::vector<uint64_t> mMax;
  nearest_model::tPoint mCopy;
  // A fixed seed makes points and queries repeat from run to run. Each draw moves the sequence on,
  // so an added draw changes all later ones.
  std::mt19937_64 mRandom{20261225};
};

TEST_P(NearestModelTest, ResultsMatchTheModel) {
  ASSERT_NO_FATAL_FAILURE(Verify("empty tree"));
  // Values run from -40 to 56 and repeat every 97 items, so one value belongs to many points.
  for (uint32_t i = 0; i < GetParam().points; i++) ASSERT_NO_FATAL_FAILURE(mFixture->Insert(NextPoint(), static_cast<int32_t>(i % 97) - 40));
  ASSERT_NO_FATAL_FAILURE(Verify("inserted"));
  ASSERT_TRUE(mFixture->Tree().Reopen(true, 3, 1));
  mFixture->Rebind();
  ASSERT_NO_FATAL_FAILURE(Verify("reopened read-only, 3 x 1 cache"));
  // Opened for writing this time, since the deletes follow.
  ASSERT_TRUE(mFixture->Tree().Reopen(false));
  mFixture->Rebind();
  // Takes -40, -38 and so on up to 56, which is 49 of the 97 values.
  for (int32_t value = -40; value < 57; value += 2) ASSERT_NO_FATAL_FAILURE(mFixture->DeleteValue(value));
  ASSERT_EQ(mFixture->Tree().Problems(), "");
  ASSERT_NO_FATAL_FAILURE(Verify("after deleting half the values"));
  // The same items packed by the bulk build answer exactly alike.
  mFixture->Tree().Tree().Close();
  // Writes to the same file name as the tree, which is why the tree is closed before and opened
  // again only after Finish.
  cBulkBuilder builder;
  ASSERT_TRUE(builder.Open(cTreeOnFile::FILE_NAME, mHeader, cBulkOptions()));
  for (const auto& item : mFixture->Items()) ASSERT_TRUE(builder.AddWords(item.first.data(), item.second));
  ASSERT_TRUE(builder.Finish());
  ASSERT_TRUE(mFixture->Tree().Reopen(true));
  mFixture->Rebind();
  ASSERT_EQ(mFixture->Tree().Header().mLeafItemCount, mFixture->Items().size());
  ASSERT_NO_FATAL_FAILURE(Verify("bulk-built"));
}

// The case name becomes part of the test's name, so it may hold only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Spaces, NearestModelTest, ::testing::ValuesIn(kNearestCases),
                         [](const ::testing::TestParamInfo<NearestCase>& info) { return std::string(info.param.name); });

class NearestQueryTest : public TempDirTest {};

TEST_F(NearestQueryTest, APointOfAnotherSpaceOrATreeWithoutFileIsRefused) {
  cRTreeHeader header;
  SizeHeader(header, {32, 32});
  cNearestFixture fixture(header);
  ASSERT_NO_FATAL_FAILURE(fixture.Insert({1, 2}, 5));
  cRTreeHeader other;
  SizeHeader(other, {32, 32, 32});
  // Three coordinates against a tree of two.
  cTuple point(other.GetSpaceDescriptor());
  cNearestQuery query;
  cNearestResult result;
  EXPECT_EQ(query.Run(fixture.Tree().Tree(), point, cNearestOptions(), result), cNearestQuery::INVALID_QUERY);
  std::unique_ptr<cRTree> unopened(cRTree::Build(header));
  // This point does fit the tree's space, so the missing file is the only ground left for refusal.
  cTuple inSpace(unopened->GetHeader()->GetSpaceDescriptor());
  EXPECT_EQ(query.Run(*unopened, inSpace, cNearestOptions(), result), cNearestQuery::INVALID_QUERY);
  EXPECT_EQ(result.GetCount(), 0u);
}

// Distances that pass 64 bits (squared gaps of a 32-bit plane, summed gaps of 64-bit coordinates) around
// 2^64 - 1, the key from which the fast form saturates: the order, the ties beyond it and the distances
// written stay exact, with largest distances on either side of it.
struct SaturationCase {
  const char* name;
  std::vector<int32_t> bits;
  eDistanceMetric metric;
  std::vector<nearest_model::tPoint> points;  // each stored twice, with two values
  std::vector<nearest_model::tPoint> queries;
};

const uint64_t kTop32 = 0xFFFFFFFFu, kTop64 = ~uint64_t(0);
const SaturationCase kSaturationCases[] = {
    // From the origin: 2^64 - 166830, 2^64 + 18533 twice (a tie), 2^64 + 185898, 2^65 - 2^34 + 2 and below.
    {"SquaredPlane32",
     {32, 32},
     eDistanceMetric::SQUARED_EUCLIDEAN,
     {{kTop32, 92681}, {kTop32, 92682}, {92682, kTop32}, {kTop32, 92683}, {kTop32, kTop32}, {kTop32 - 1, kTop32}, {5, 7}},
     {{0, 0}, {0, kTop32}}},
    // From the origin: 2^64 - 2, 2^64 - 1, 2^64 twice (a tie), 2^65 - 2.
    {"ManhattanPlane64",
     {64, 64},
     eDistanceMetric::MANHATTAN,
     {{kTop64 - 1, 0}, {kTop64, 0}, {kTop64, 1}, {1, kTop64}, {kTop64, kTop64}, {3, 4}},
     {{0, 0}, {kTop64, 0}}},
};

TEST_F(NearestQueryTest, DistancesAroundTheSixtyFourBitBoundStayExact) {
  // Largest distances 2^64 - 2, 2^64 - 1 and 2^64.
  const std::vector<uint32_t> kMaxDistances[] = {{~0u - 1, ~0u}, {~0u, ~0u}, {0, 0, 1}};
  for (const SaturationCase& c : kSaturationCases) {
    cRTreeHeader header;
    SizeHeader(header, c.bits);
    // Uses the item size found by the call before, here with three inner entries and two items a
    // leaf.
    SizeHeader(header, c.bits, 4 + 3 * (header.mNodeItemSize + 4), 2);  // a few levels of small nodes
    cNearestFixture fixture(header);
    int32_t value = 0;
    for (const auto& point : c.points) {
      // The first point gets values 0 and -1, the second 1 and -2, so no value occurs twice. The
      // two items of a point tie in distance and coordinates, and the value alone orders them, -1
      // before 0.
      ASSERT_NO_FATAL_FAILURE(fixture.Insert(point, value++));
      ASSERT_NO_FATAL_FAILURE(fixture.Insert(point, -value));
    }
    for (const auto& point : c.queries) {
      const std::vector<cModelItem> sorted = nearest_model::Sorted(fixture.Items(), c.metric, point);
      // The counts cut at different places. From the origin, 3 splits the pair of the second
      // nearest point and becomes 4 with ties; 4 ends between two distances and stays 4; 7 falls
      // among the four items of the tie, so ties extend it to 8 for SquaredPlane32 and 10 for
      // ManhattanPlane64.
      for (uint64_t count : {uint64_t(1), uint64_t(3), uint64_t(4), uint64_t(7), cNearestOptions::UNLIMITED}) {
        for (bool ties : {false, true}) {
          cNearestOptions options;
          options.mMetric = c.metric;
          options.mCount = count;
          options.mWithTies = ties;
          const std::string stage = std::string(c.name) + ", k " + std::to_string(count) + (ties ? " with ties" : "");
          ASSERT_NO_FATAL_FAILURE(fixture.Expect(point, options, sorted, stage));
          options.mHasMaxDistance = true;
          // With no limit on the count, the three radii keep 4, 6 and 10 of the 12
          // ManhattanPlane64 items from the origin, so a bound wrong by one shows.
          for (const auto& max : kMaxDistances) {
            options.mMaxDistance = max;
            ASSERT_NO_FATAL_FAILURE(fixture.Expect(point, options, sorted, stage + ", largest distance of " +
                                                                             std::to_string(max.size()) + " words"));
          }
        }
      }
    }
  }
}

// One leaf's record is made unreadable: the query answers from every other leaf, says so, and the tree is
// marked damaged.
TEST_F(NearestQueryTest, ADamagedLeafIsLeftOutAndReported) {
  cRTreeHeader header;
  SizeHeader(header, {12, 12}, 96);
  std::vector<std::pair<nearest_model::tPoint, int32_t>> intact;
  {
    // The inner scope destroys the fixture, and with it the tree, before the file is read and
    // changed below.
    cNearestFixture fixture(header);
    // Each item has its own value from 0 to 399, so a value read from the file identifies one
    // item.
    for (int32_t i = 0; i < 400; i++) ASSERT_NO_FATAL_FAILURE(fixture.Insert({uint64_t(i * 37 % 4096), uint64_t(i * 91 % 4096)}, i));
    intact = fixture.Items();
  }
  std::vector<uint8_t> bytes = FileBytes(cTreeOnFile::FILE_NAME);
  const uint32_t headerSize = WordAt(bytes, 248), nodeSize = WordAt(bytes, 148);
  // Two 12-bit coordinates take 2 bytes each, and the 4-byte value follows them, so items are 8
  // bytes apart.
  const uint32_t tuple = 4, item = tuple + 4;
  for (uint32_t slot = 1;; slot++) {
    // The node must end within the file. This precedes the read of its count word and ends the
    // search if no leaf qualifies.
    ASSERT_LT(headerSize + uint64_t(slot + 1) * nodeSize, bytes.size() + 1) << "a leaf with items";
    const size_t at = headerSize + size_t(slot) * nodeSize;
    const uint32_t first = WordAt(bytes, at);
    // The top bit of the count word marks a leaf and the other 31 bits are the count. Inner nodes
    // and empty leaves are passed over, as damage there would not remove just one leaf's items.
    if ((first & 0x80000000u) == 0 || (first & 0x7FFFFFFFu) == 0) continue;
    for (uint32_t i = 0; i < (first & 0x7FFFFFFFu); i++) {
      const int32_t value = static_cast<int32_t>(WordAt(bytes, at + 4 + i * item + tuple));
      // Removes the leaf's items from the expected answer while its count and values are still
      // readable.
      intact.erase(std::find_if(intact.begin(), intact.end(), [&](const auto& e) { return e.second == value; }));
    }
    // The top bit stays set, so the node still reads as a leaf, but its count is now at least 255.
    // That many 8-byte items need 2040 bytes.
    bytes[at + 3] = 0x80;
    bytes[at] = 0xFF;  // more items than a leaf holds
    break;
  }
  WriteFileBytes(cTreeOnFile::FILE_NAME, bytes);
  std::unique_ptr<cRTree> tree(cRTree::Build(header));
  ASSERT_TRUE(tree->Open(cTreeOnFile::FILE_NAME, true, 20, -1));
  // The point is left as constructed, and the expected order below is sorted from {0, 0}.
  cTuple point(tree->GetHeader()->GetSpaceDescriptor());
  cNearestOptions options;
  options.mCount = cNearestOptions::UNLIMITED;
  cNearestQuery query;
  cNearestResult result;
  EXPECT_EQ(query.Run(*tree, point, options, result), cNearestQuery::DAMAGED);
  EXPECT_NE(query.GetDamage().find("node "), std::string::npos) << query.GetDamage();
  EXPECT_EQ(result.GetCount(), intact.size());
  EXPECT_TRUE(tree->IsDamaged());
  std::vector<int32_t> values, expected;
  for (uint64_t i = 0; i < result.GetCount(); i++) values.push_back(result.GetValue(i));
  // Sorted with the metric in the query's own options, so the expectation follows the default
  // metric.
  for (const auto& e : nearest_model::Sorted(intact, options.mMetric, {0, 0})) expected.push_back(e.mValue);
  EXPECT_EQ(values, expected);
}

}  // namespace
