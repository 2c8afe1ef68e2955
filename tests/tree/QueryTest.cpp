/*
 * Tests box and point queries on a tree kept in a small file. The tests insert known points, ask
 * through Query or Find, and compare the answer with one worked out independently: a depth-first
 * walk over the stored bytes, or a scan of the points themselves. The damage tests close the tree,
 * change bytes of the file and reopen it, then check what the query still returns and whether the
 * tree goes on accepting writes. The last two tests mix repeated queries with inserts and deletes,
 * so that whatever the tree remembers about a node must follow that node's changes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

#include "TestSupport.h"
#include "TreeAlgorithmSupport.h"
#include "TreeTestSupport.h"

namespace {

// Query counters and the cache statistics a query opens its period in.
const uint32_t RESULTS = 0;
const uint32_t LEAVES_READ = 1;
// Expected to stay 0 even after a query that reads every leaf.
const uint32_t UNUSED = 2;
const uint32_t LEAVES_WITH_RESULTS = 3;

// Two dimensions of 32 bits; 64-byte nodes hold 3 inner entries and 4 leaf items, so small sets of points
// already make trees of several levels.
class QueryTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // An inner node of 64 bytes is exactly full with three entries: 4 bytes of count, 3 x 16 bytes
    // of boxes and 3 x 4 bytes of links.
    SizeHeader(mHeader, {32, 32}, 64);
    mTree.reset(new cTreeOnFile(mHeader));
    ASSERT_TRUE(mTree->IsReady());
  }

  // Point i of a 10 x 10 grid at (10 x, 10 y), value i, in a shuffled but fixed order.
  void InsertGrid() {
    // 37 shares no factor with 100, so k * 37 % 100 takes each value from 0 to 99 once: 0, 37, 74,
    // 11 and so on.
    for (uint32_t k = 0; k < 100; k++) {
      const uint32_t i = (k * 37) % 100;
      // The value encodes the place: 37 goes to (70, 30), so an expected answer can be read off
      // the box.
      ASSERT_TRUE(mTree->Insert({(i % 10) * 10, (i / 10) * 10}, static_cast<int32_t>(i)));
    }
  }

  // Values of every leaf in depth-first entry order, read from the file's bytes: the order a query reports.
  std::vector<int32_t> DepthFirstValues(const std::vector<uint8_t>& file) {
    // A failed read in Collect makes this list shorter and records a test failure; it does not
    // stop the calling test.
    std::vector<int32_t> values;
    Collect(file, static_cast<uint32_t>(mTree->Header().mRootIndex), values);
    return values;
  }

  // Follows one link: the flag tells whether it leads to a leaf, and the remaining bits are the
  // node's index. It returns void because the ASSERT macros leave the function with a plain
  // return. That return ends one level of the recursion only, and the caller goes on with its next
  // entry.
  void Collect(const std::vector<uint8_t>& file, uint32_t link, std::vector<int32_t>& values) {
    if ((link & LEAF_FLAG) != 0) {
      cRTreeLeafNode leaf;
      leaf.Init(&mTree->Header(), true);
      ASSERT_TRUE(ReadStoredNode(file, mTree->Header(), link & ~LEAF_FLAG, leaf));
      for (uint32_t i = 0; i < leaf.mItemCount; i++) values.push_back(leaf.mItems[i]->mData);
      return;
    }
    tInnerNode node;
    node.Init(&mTree->Header(), false);
    ASSERT_TRUE(ReadStoredNode(file, mTree->Header(), link, node));
    // Recursing in link order is what makes the list comparable with a query without sorting
    // either of them.
    for (uint32_t j = 0; j < node.mItemCount; j++) Collect(file, node.mLinks[j], values);
  }

  cRTreeHeader mHeader;
  std::unique_ptr<cTreeOnFile> mTree;
};

// The root of a new tree is an inner node without entries, so even a box over the whole space
// costs one node read and reaches no leaf. Index 1 of the cache counters is the period that the
// query opens.
TEST_F(QueryTest, AFreshTreeAnswersNothingReadingOnlyTheRoot) {
  cCacheStatistics& cache = mTree->Tree().GetCacheStatistics();
  EXPECT_TRUE(mTree->Query({0, 0}, {0xFFFFFFFF, 0xFFFFFFFF}).empty());
  EXPECT_EQ(cache.mNodeReads[1].GetValue(), 1u);
  EXPECT_EQ(cache.mLeafNodeReads[1].GetValue(), 0u);
  EXPECT_EQ(mTree->QueryCounter(LEAVES_READ), 0u);
}

TEST_F(QueryTest, ResultsComeLeafByLeafInEntryOrder) {
  InsertGrid();
  // Guards the test's worth: with fewer levels the order would hardly be exercised.
  ASSERT_GE(mTree->Header().mHeight, 3);
  const std::vector<int32_t> stored = DepthFirstValues(mTree->StoredBytes());
  const std::vector<int32_t> all = mTree->Query({0, 0}, {0xFFFFFFFF, 0xFFFFFFFF});
  EXPECT_EQ(all, stored);
  EXPECT_EQ(all.size(), 100u);
  EXPECT_EQ(mTree->QueryCounter(RESULTS), 100u);
  // The box spans the full 32-bit range in both dimensions, so no leaf can be left out and each
  // one contributes results. Both leaf counters must therefore equal the header's leaf count.
  EXPECT_EQ(mTree->QueryCounter(LEAVES_READ), mTree->Header().mLeafNodeCount);
  EXPECT_EQ(mTree->QueryCounter(LEAVES_WITH_RESULTS), mTree->Header().mLeafNodeCount);
  EXPECT_EQ(mTree->QueryCounter(UNUSED), 0u);
}

TEST_F(QueryTest, CountersDescribeTheLastQueryOnly) {
  InsertGrid();
  mTree->Query({0, 0}, {0xFFFFFFFF, 0xFFFFFFFF});
  cCacheStatistics& cache = mTree->Tree().GetCacheStatistics();
  // Columns 2 to 4 of row 3, with both borders included, are the values 32, 33 and 34.
  std::vector<int32_t> row = mTree->Query({20, 30}, {40, 30});
  std::sort(row.begin(), row.end());
  EXPECT_EQ(row, (std::vector<int32_t>{32, 33, 34}));
  EXPECT_EQ(mTree->QueryCounter(RESULTS), 3u);
  const uint32_t leavesRead = mTree->QueryCounter(LEAVES_READ);
  // Only bounds are checked, since the shape of the tree decides how many leaves overlap the row.
  // A leaf's box can meet the query box without any of its points lying inside.
  EXPECT_GE(leavesRead, mTree->QueryCounter(LEAVES_WITH_RESULTS));
  EXPECT_GE(mTree->QueryCounter(LEAVES_WITH_RESULTS), 1u);
  // The first query read all the leaves, so a counter that was not reset would be above the leaf
  // count here.
  EXPECT_LT(leavesRead, mTree->Header().mLeafNodeCount);
  EXPECT_EQ(cache.mLeafNodeReads[1].GetValue(), leavesRead) << "the cache counts this query's reads only";
  // The run count, unlike the counter's value, goes on growing across queries.
  EXPECT_EQ(mTree->Tree().GetQueryStatistics()->GetCounter(RESULTS).mRuns, 2u);
}

// Results and leaf reads are still counted for a query with both switches off. What the switches
// suppress is adding the finished query to the run count and to the two timers, which therefore
// stay at 1.
TEST_F(QueryTest, MeasurementSwitchesGovernOnlyTheClosingSteps) {
  InsertGrid();
  cQueryStatistics& statistics = *mTree->Tree().GetQueryStatistics();
  mTree->Query({0, 0}, {0xFFFFFFFF, 0xFFFFFFFF});
  EXPECT_EQ(statistics.GetCounter(RESULTS).mRuns, 1u);
  EXPECT_EQ(statistics.GetTimer(0).mSumCount, 1);
  EXPECT_EQ(statistics.GetTimer(1).mSumCount, 1);

  mTree->Header().mMeasureQueryCount = false;
  mTree->Header().mMeasureQueryTime = false;
  // The box holds (0, 0), (10, 0) and (20, 0), a different number than the 100 before, so a stale
  // counter would show.
  EXPECT_EQ(mTree->Query({0, 0}, {20, 0}).size(), 3u);
  EXPECT_EQ(mTree->QueryCounter(RESULTS), 3u) << "counted per item found";
  EXPECT_GE(mTree->QueryCounter(LEAVES_READ), 1u);
  EXPECT_EQ(statistics.GetCounter(RESULTS).mRuns, 1u) << "not accumulated";
  EXPECT_EQ(statistics.GetTimer(0).mSumCount, 1);
  EXPECT_EQ(statistics.GetTimer(1).mSumCount, 1);
}

// No stored point lies beyond 90 in either dimension, so the box from (90, 90) meets the entries
// above point 99 in a single corner. A comparison that excluded equal coordinates would prune that
// path and lose the point. The point query is the extreme case, with its low and high corner the
// same.
TEST_F(QueryTest, ABoxTouchingAnEntryOnlyOnItsBorderDescends) {
  InsertGrid();
  EXPECT_EQ(mTree->Query({90, 90}, {200, 200}), (std::vector<int32_t>{99}));
  EXPECT_EQ(mTree->Find({50, 50}), (std::vector<int32_t>{55}));
}

// Grid value 43 already lies at (30, 40). The copies may end up in different leaves, so a point
// query cannot stop at the first match or follow one path only.
TEST_F(QueryTest, APointQueryReturnsEveryCopy) {
  InsertGrid();
  ASSERT_TRUE(mTree->Insert({30, 40}, 1000));
  ASSERT_TRUE(mTree->Insert({30, 40}, 1001));
  std::vector<int32_t> found = mTree->Find({30, 40});
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<int32_t>{43, 1000, 1001}));
}

TEST_F(QueryTest, MoreThan15000ResultsGrowTheBufferInOrder) {
  cRTreeHeader header;
  SizeHeader(header, {32, 32});
  // The old tree must be gone before the next one is constructed, because both use the same file
  // and a tree holds its file exclusively. A single reset with the new tree would construct it
  // first and destroy the old one afterwards.
  mTree.reset();
  mTree.reset(new cTreeOnFile(header, 100, -1));
  ASSERT_TRUE(mTree->IsReady());
  // 16000 points fill 40 rows of 400 distinct positions, all inside the box up to (1000, 1000).
  for (uint32_t i = 0; i < 16000; i++) ASSERT_TRUE(mTree->Insert({i % 400, i / 400}, static_cast<int32_t>(i)));
  const std::vector<int32_t> stored = DepthFirstValues(mTree->StoredBytes());
  const std::vector<int32_t> all = mTree->Query({0, 0}, {1000, 1000});
  EXPECT_EQ(all.size(), 16000u);
  EXPECT_EQ(all, stored);
  // The result buffer starts with room for 15000 items, and one growth step to 30000 is enough for
  // 16000. The comparison with the stored order shows that the items found before the growth kept
  // their places.
  EXPECT_EQ(mTree->Tree().GetQueryResult().GetCapacity(), 30000u);
}

// Three kinds of request that have no answer: a reversed box, corners from a space of three
// dimensions put to a tree of two, and a query on a tree without a file. Each must give an empty
// result and not fail.
TEST_F(QueryTest, BoxesItCannotAnswerYieldNothing) {
  InsertGrid();
  EXPECT_TRUE(mTree->Query({50, 10}, {40, 90}).empty()) << "low corner above the high corner";
  cRTreeHeader other;
  SizeHeader(other, {32, 32, 32});
  cRTreeLeafItem low(&other), high(&other);
  SetPoint(high.GetTuple(), {100, 100, 100});
  EXPECT_EQ(mTree->Tree().RangeQuery(low.GetTuple(), high.GetTuple()), 0);
  EXPECT_EQ(mTree->Tree().GetQueryResult().GetCount(), 0u) << "another space";

  std::unique_ptr<cRTree> unattached(cRTree::Build(mHeader));
  cRTreeLeafItem point(unattached->GetHeader());
  EXPECT_EQ(unattached->Find(point.GetTuple()), 0);
  EXPECT_EQ(unattached->GetQueryResult().GetCount(), 0u) << "no file";
}

// The links are followed through entry 0 at each level, so the damaged leaf is the first one a
// query reads. Its items are the first `lost` values of the depth-first list, and the answer
// expected is that list without them.
TEST_F(QueryTest, ADamagedNodeIsSkipped) {
  InsertGrid();
  const std::vector<uint8_t> file = mTree->StoredBytes();
  const std::vector<int32_t> all = DepthFirstValues(file);
  // Overwrite the count word of the first leaf the walk meets with one no leaf can hold.
  uint32_t link = static_cast<uint32_t>(mTree->Header().mRootIndex);
  while ((link & LEAF_FLAG) == 0) {
    tInnerNode node;
    node.Init(&mTree->Header(), false);
    ASSERT_TRUE(ReadStoredNode(file, mTree->Header(), link, node));
    link = node.mLinks[0];
  }
  cRTreeLeafNode leaf;
  leaf.Init(&mTree->Header(), true);
  ASSERT_TRUE(ReadStoredNode(file, mTree->Header(), link & ~LEAF_FLAG, leaf));
  const uint32_t lost = leaf.mItemCount;
  // Node records follow the header area at a fixed size. The index is widened to 64 bits before
  // the multiplication so that the product cannot wrap.
  const uint64_t offset = mTree->Header().mHeaderSize + uint64_t(link & ~LEAF_FLAG) * mTree->Header().mNodeSize;
  // The tree has to let go of the file before another stream may change it.
  mTree->Tree().Close();
  {
    // Opening for both input and output keeps the existing content; output alone would truncate
    // the file. The inner block closes the stream, and so writes the word out, before the tree is
    // reopened.
    std::fstream file(cTreeOnFile::FILE_NAME, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    // The leaf flag stays set, so only the count is wrong: 999 items where a leaf holds 4.
    const uint32_t word = LEAF_FLAG | 999;
    file.write(reinterpret_cast<const char*>(&word), sizeof word);
  }
  ASSERT_TRUE(mTree->Reopen(true));
  const std::vector<int32_t> found = mTree->Query({0, 0}, {0xFFFFFFFF, 0xFFFFFFFF});
  EXPECT_EQ(found, std::vector<int32_t>(all.begin() + lost, all.end()));
  EXPECT_FALSE(mTree->Problems().empty());
}

// A link that no walk may follow means the header's counts no longer describe what can be reached: the
// query answers from the rest, and the tree takes no more writes, wherever they would go.
struct BadLinkCase {
  const char* what;
  // Builds the bad link from the good leaf link it replaces and from the number of nodes in the
  // tree.
  uint32_t (*link)(uint32_t leafLink, uint32_t nodeCount);
};
const BadLinkCase kBadLinks[] = {
    {"beyond the node count", [](uint32_t, uint32_t count) { return (count + 5) | LEAF_FLAG; }},
    {"a leaf without the leaf flag", [](uint32_t leaf, uint32_t) { return leaf & ~LEAF_FLAG; }},
};

TEST_F(QueryTest, ALinkNoWalkMayFollowDamagesTheTree) {
  InsertGrid();
  const std::vector<uint8_t> good = mTree->StoredBytes();
  const std::vector<int32_t> all = DepthFirstValues(good);
  const cRTreeHeader& header = mTree->Header();
  // The first entry of the last inner node on the leftmost path leads to the first leaf a query reads.
  uint32_t parent = static_cast<uint32_t>(header.mRootIndex);
  tInnerNode node;
  node.Init(&mTree->Header(), false);
  // Ends with `parent` and `node` at the inner node directly above the first leaf; both are used
  // below to find the bytes of its first link.
  for (;;) {
    ASSERT_TRUE(ReadStoredNode(good, header, parent, node));
    if ((node.mLinks[0] & LEAF_FLAG) != 0) break;
    parent = node.mLinks[0];
  }
  cRTreeLeafNode leaf;
  leaf.Init(&mTree->Header(), true);
  ASSERT_TRUE(ReadStoredNode(good, header, node.mLinks[0] & ~LEAF_FLAG, leaf));
  const std::vector<int32_t> rest(all.begin() + leaf.mItemCount, all.end());
  // Links come after the entries actually present, not after the room for three. With 2 entries of
  // 16 bytes the first link is at byte 4 + 32 = 36 of the record, with 3 entries at byte 52.
  const uint64_t linkOffset = header.mHeaderSize + uint64_t(parent) * header.mNodeSize + 4 +
                              uint64_t(node.mItemCount) * header.mNodeItemSize;
  for (const auto& c : kBadLinks) {
    std::vector<uint8_t> damaged = good;
    const uint32_t link = c.link(node.mLinks[0], header.GetNodeCount());
    // Stored words have their lowest byte first.
    for (int i = 0; i < 4; i++) damaged[linkOffset + i] = static_cast<uint8_t>(link >> (8 * i));
    mTree->Tree().Close();
    WriteFileBytes(cTreeOnFile::FILE_NAME, damaged);
    // The reopen succeeds because the header is untouched; the bad link is noticed only when the
    // query comes to follow it.
    ASSERT_TRUE(mTree->Reopen(false)) << c.what;
    EXPECT_EQ(mTree->Query({0, 0}, {0xFFFFFFFF, 0xFFFFFFFF}), rest) << c.what;
    EXPECT_TRUE(mTree->Tree().IsDamaged()) << c.what;
    EXPECT_FALSE(mTree->Insert({95, 95}, 100)) << c.what << ": a point far from the damage";
    EXPECT_FALSE(mTree->Tree().Flush()) << c.what;
    EXPECT_FALSE(mTree->Tree().Close()) << c.what;
    // The refused insert, flush and close must not have let a single byte reach the file.
    EXPECT_EQ(FileBytes(cTreeOnFile::FILE_NAME), damaged) << c.what;
    // Gives the next case an attached tree to close, since the failed Close has detached this one.
    ASSERT_TRUE(mTree->Reopen(false)) << c.what;
  }
}

}  // namespace

// With a cache smaller than the tree, nodes are sketched, evicted and read again while inserts and deletes
// change them: every answer is still what a scan of the points gives.
TEST_F(QueryTest, SketchesThatOutliveEvictionsFollowTheChangesOfTheirNodes) {
  // The vector `points` is the model: each change to the tree is made to it as well, and the
  // expected answer is computed from it by plain comparison. Values are unique (0 to 99 for the
  // grid, 1000 and up for the added points), so a value alone identifies a point in the model even
  // where two points share a position.
  InsertGrid();
  ASSERT_TRUE(mTree->Reopen(false, 20, 2));
  struct sPoint {
    uint32_t x, y;
    int32_t value;
  };
  std::vector<sPoint> points;
  for (uint32_t i = 0; i < 100; i++) points.push_back({(i % 10) * 10, (i / 10) * 10, static_cast<int32_t>(i)});
  // Low and high corner of each box, both inclusive. Some borders run through grid points, 45 runs
  // between them, and the last box is a single point.
  const tPoint boxes[][2] = {{{0, 0}, {40, 40}},  {{50, 50}, {90, 90}}, {{0, 50}, {45, 90}},
                             {{50, 0}, {90, 45}}, {{20, 20}, {70, 70}}, {{30, 30}, {30, 30}}};
  cTuple point(mTree->Header().GetSpaceDescriptor());
  for (int32_t round = 0; round < 30; round++) {
    // Asking the same boxes four times between changes gives the walk reason to sketch nodes,
    // which the next insert and delete may then make out of date.
    for (int repeat = 0; repeat < 4; repeat++) {
      for (const auto& box : boxes) {
        std::vector<int32_t> expected;
        for (const sPoint& p : points) {
          if (p.x >= box[0][0] && p.x <= box[1][0] && p.y >= box[0][1] && p.y <= box[1][1]) expected.push_back(p.value);
        }
        std::vector<int32_t> found = mTree->Query(box[0], box[1]);
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(found, expected) << "round " << round << ", box from " << box[0][0] << "," << box[0][1];
      }
    }
    // Round 1 adds (7, 13) with value 1001. Round 0 adds a second point at (0, 0), where grid
    // value 0 already lies.
    const sPoint added = {static_cast<uint32_t>(round * 7 % 90), static_cast<uint32_t>(round * 13 % 90), 1000 + round};
    ASSERT_TRUE(mTree->Insert({added.x, added.y}, added.value));
    points.push_back(added);
    // There are 101 points at this moment in each round, since one is added and one removed. Round
    // 1 takes index 3 and round 29 index 87, so the point just added at index 100 is not the one
    // removed in the same round.
    const sPoint gone = points[static_cast<size_t>(round) * 3 % points.size()];
    point.GetValue(0).SetInt(static_cast<int32_t>(gone.x));
    point.GetValue(1).SetInt(static_cast<int32_t>(gone.y));
    uint64_t removed = 0;
    // Position and value together select the item, so exactly one must go even at a shared
    // position.
    ASSERT_TRUE(mTree->Tree().Delete(point, gone.value, removed));
    ASSERT_EQ(removed, 1u) << gone.value;
    points.erase(std::find_if(points.begin(), points.end(), [&](const sPoint& p) { return p.value == gone.value; }));
  }
  EXPECT_EQ(mTree->Problems(), "");
}

// Queries asked often enough that the walk sketches the nodes it reads still find what inserts put into
// those nodes afterwards, and no longer find what deletes took out of them.
TEST_F(QueryTest, SketchedNodesFollowTheChangesOfTheirSlots) {
  InsertGrid();
  std::vector<int32_t> expected;
  for (uint32_t i = 0; i < 100; i++) {
    // Columns 2 to 6 and rows 3 to 8 give 30 values, collected in ascending order to match the
    // sorted answer.
    if (i % 10 >= 2 && i % 10 <= 6 && i / 10 >= 3 && i / 10 <= 8) expected.push_back(static_cast<int32_t>(i));
  }
  auto query = [&] {
    std::vector<int32_t> found = mTree->Query({20, 30}, {60, 80});
    std::sort(found.begin(), found.end());
    return found;
  };
  for (uint32_t round = 0; round < 8; round++) ASSERT_EQ(query(), expected) << "round " << round;
  for (int32_t extra = 100; extra < 140; extra++) {
    // The extra points fall within x 25 to 31 and y 35 to 45, well inside the box, so each must
    // show up in the very next answer. Value 100 goes to (27, 36).
    ASSERT_TRUE(mTree->Insert({25 + static_cast<uint32_t>(extra % 7), 35 + static_cast<uint32_t>(extra % 11)}, extra));
    // The values added keep rising, so the list stays sorted without another sort.
    expected.push_back(extra);
    ASSERT_EQ(query(), expected) << "after inserting " << extra;
  }
  cTuple point(mTree->Header().GetSpaceDescriptor());
  // Two grid points and the first and last of the extra ones. Their positions are recomputed from
  // the value with the formulas used for inserting: 45 is at (50, 40), 139 at (31, 42).
  for (int32_t gone : {32, 45, 100, 139}) {
    const uint32_t x = gone < 100 ? (gone % 10) * 10 : 25 + static_cast<uint32_t>(gone % 7);
    const uint32_t y = gone < 100 ? (gone / 10) * 10 : 35 + static_cast<uint32_t>(gone % 11);
    point.GetValue(0).SetInt(static_cast<int32_t>(x));
    point.GetValue(1).SetInt(static_cast<int32_t>(y));
    uint64_t removed = 0;
    ASSERT_TRUE(mTree->Tree().Delete(point, gone, removed));
    ASSERT_EQ(removed, 1u) << gone;
    expected.erase(std::find(expected.begin(), expected.end(), gone));
    ASSERT_EQ(query(), expected) << "after deleting " << gone;
  }
}
