// kv_walk, the tree's make-up and the queries' cache counts: the walk reaches every node once with its
// box and points, stops where asked, passes damage by and says so; the counts follow the queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "api/IndexTestSupport.h"
#include "kelvara_index.h"
#include "kelvara_index.hpp"

namespace {

// What a walk handed over, node by node.
struct cSeenNode {
  // A copy of the struct as handed over: its numbers stay usable, and a pointer in it may still be
  // compared with null, but must not be read through once the visit has returned.
  kv_node mNode;  // its pointers are dangling after the call
  // Filled during the visit, while the node's pointers still hold; empty if the node came without
  // that form of its box.
  std::vector<uint64_t> mLow, mHigh;
  std::vector<uint8_t> mLowBytes;
};

// The context of a C visitor: kv_walk passes it back untyped, and Visit appends to it, so nodes
// stay in the order of the walk.
struct cWalkRecord {
  cWalkRecord(uint32_t dimension, uint32_t pointBytes, uint64_t stopAfter = 0)
      : mDimension(dimension), mPointBytes(pointBytes), mStopAfter(stopAfter) {}

  uint32_t mDimension;
  uint32_t mPointBytes;
  uint64_t mStopAfter;  // nodes before the visitor stops the walk; 0: never
  std::vector<cSeenNode> mNodes;
  std::vector<tResult> mPoints;

  static int Visit(void* context, const kv_node* node) {
    cWalkRecord& self = *static_cast<cWalkRecord*>(context);
    cSeenNode seen{*node, {}, {}, {}};
    // One test covers both corners: high is read on the strength of low being there. The byte form
    // has its own test below, since a wide space gives bytes but no words.
    if (node->low != nullptr) {
      seen.mLow.assign(node->low, node->low + self.mDimension);
      seen.mHigh.assign(node->high, node->high + self.mDimension);
    }
    if (node->low_bytes != nullptr) seen.mLowBytes.assign(node->low_bytes, node->low_bytes + self.mPointBytes);
    self.mNodes.push_back(seen);
    // item_count alone can't bound this loop: an inner node counts its entries there, and a walk
    // without points still gives a leaf's count, so points is tested for null first.
    for (uint32_t i = 0; node->points != nullptr && i < node->item_count; i++) {
      // Points lie one after another, a word for each dimension: in two dimensions point 3 is
      // words 6 and 7. The cast widens i before the multiplication, which would otherwise wrap at
      // 32 bits.
      const uint64_t* point = node->points + static_cast<size_t>(i) * self.mDimension;
      self.mPoints.emplace_back(std::vector<uint64_t>(point, point + self.mDimension), node->values[i]);
    }
    // Tested after the node is recorded, so a limit of 3 leaves exactly three nodes. True becomes
    // 1, and a nonzero answer stops the walk.
    return self.mStopAfter != 0 && self.mNodes.size() >= self.mStopAfter;
  }
};

// Uses EXPECT because a gtest ASSERT can't leave a function that returns a value; after a failure
// the caller still gets the nodes seen so far.
cWalkRecord Walked(kv_index* index, uint32_t levels, bool withPoints, kv_code expected = KV_OK) {
  cWalkRecord record(kv_dimension(index), kv_point_bytes(index));
  const cTakenStatus status = Take(kv_walk(index, levels, withPoints ? 1 : 0, cWalkRecord::Visit, &record));
  EXPECT_EQ(status.mCode, expected) << status.mMessage;
  return record;
}

// Sorts its own copy, so that results found in different orders can be compared; duplicates are
// kept and must match in number too.
std::vector<tResult> Sorted(std::vector<tResult> results) {
  std::sort(results.begin(), results.end());
  return results;
}

kv_index* OpenReadOnly(const std::string& path) {
  kv_options* options = kv_options_new();
  kv_options_set_read_only(options, 1);
  kv_index* index = nullptr;
  const cTakenStatus opened = Take(kv_open(path.c_str(), options, &index));
  kv_options_free(options);
  EXPECT_EQ(opened.mCode, KV_OK) << opened.mMessage;
  return index;
}

class IndexWalkTest : public TempDirTest {};

TEST_F(IndexWalkTest, TheWalkReachesEveryNodeOnceWithBoxesThatHoldTheirChildren) {
  kv_index* index = SmallIndex(PathOf("t.tree"), 3000);
  const uint32_t height = kv_height(index);
  // The root is level 0 and leaves lie at level height, so a height of 3 or more puts at least two
  // inner levels between them.
  ASSERT_GT(height, 2u);
  const cWalkRecord walk = Walked(index, 0, true);

  EXPECT_EQ(Sorted(walk.mPoints), Sorted(QueryAll(index, {0, 0}, {65535, 65535})));
  // Inner nodes and leaves share this map, so a slot number used by both kinds would show up as
  // reached twice. The pointers hold because walk.mNodes no longer changes.
  std::map<int64_t, const cSeenNode*> bySlot;
  uint64_t inner = 0, leaves = 0, entries = 0;
  for (const cSeenNode& seen : walk.mNodes) {
    const kv_node& node = seen.mNode;
    EXPECT_TRUE(bySlot.emplace(node.slot, &seen).second) << "slot " << node.slot << " reached twice";
    EXPECT_EQ(node.is_leaf != 0, node.level == height) << "slot " << node.slot;
    (node.is_leaf ? leaves : inner)++;
    // Only an inner node's items are entries; a leaf's are points, and adding them would spoil the
    // sum compared below.
    if (!node.is_leaf) entries += node.item_count;
    EXPECT_EQ(node.parent < 0, node.level == 0) << "slot " << node.slot;
    if (node.parent < 0) continue;
    // Must stay an ASSERT: for a missing slot the operator[] below would insert a null pointer,
    // which is then dereferenced.
    ASSERT_TRUE(bySlot.count(node.parent)) << "a parent comes before its children";
    const cSeenNode& parent = *bySlot[node.parent];
    EXPECT_EQ(parent.mNode.level + 1, node.level);
    EXPECT_LT(node.entry, parent.mNode.item_count);
    // Bounds are inclusive and may coincide: a child can touch its parent's edge, and a box around
    // one point has equal corners.
    for (uint32_t d = 0; d < 2; d++) {
      EXPECT_LE(parent.mLow[d], seen.mLow[d]) << "slot " << node.slot;
      EXPECT_LE(seen.mLow[d], seen.mHigh[d]) << "slot " << node.slot;
      EXPECT_LE(seen.mHigh[d], parent.mHigh[d]) << "slot " << node.slot;
    }
    // The byte form is the word form, least significant byte first.
    EXPECT_EQ(seen.mLowBytes, (std::vector<uint8_t>{static_cast<uint8_t>(seen.mLow[0]),
                                                    static_cast<uint8_t>(seen.mLow[0] >> 8),
                                                    static_cast<uint8_t>(seen.mLow[1]),
                                                    static_cast<uint8_t>(seen.mLow[1] >> 8)}));
  }
  EXPECT_EQ(walk.mNodes.front().mNode.level, 0u);
  // The root's box is the tight bound of all points: 0 to 60 and 0 to 46, the ranges that i % 61
  // and i % 47 give in the cache tests below.
  EXPECT_EQ(walk.mNodes.front().mLow, (std::vector<uint64_t>{0, 0}));
  EXPECT_EQ(walk.mNodes.front().mHigh, (std::vector<uint64_t>{60, 46}));
  EXPECT_EQ(inner, kv_inner_node_count(index));
  EXPECT_EQ(leaves, kv_leaf_node_count(index));
  EXPECT_EQ(entries, kv_inner_entry_count(index));
  EXPECT_EQ(entries, inner + leaves - 1);  // every node but the root hangs from one entry
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

TEST_F(IndexWalkTest, LevelsPointsAndTheVisitorsAnswerBoundTheWalk) {
  kv_index* index = SmallIndex(PathOf("t.tree"), 3000);
  const cWalkRecord all = Walked(index, 0, false);
  EXPECT_TRUE(all.mPoints.empty());  // no points unless asked
  for (uint32_t levels = 1; levels <= 3; levels++) {
    const cWalkRecord some = Walked(index, levels, false);
    size_t expected = 0;
    // The comparison adds 1 for each node above the cut: levels = 1 leaves the root alone, levels
    // = 2 adds its children. Only 0 means no limit.
    for (const cSeenNode& seen : all.mNodes) expected += seen.mNode.level < levels;
    EXPECT_EQ(some.mNodes.size(), expected) << levels << " levels";
    for (const cSeenNode& seen : some.mNodes) EXPECT_LT(seen.mNode.level, levels);
  }
  // A limit deeper than the tree is no error and gives the full walk.
  EXPECT_EQ(Walked(index, kv_height(index) + 5, false).mNodes.size(), all.mNodes.size());

  // Two dimensions of 16 bits make 4 bytes a point; the 3 is the number of nodes after which Visit
  // stops the walk.
  cWalkRecord stopped(2, 4, 3);
  EXPECT_EQ(kv_walk(index, 0, 0, cWalkRecord::Visit, &stopped), nullptr);  // stopping is a success
  EXPECT_EQ(stopped.mNodes.size(), 3u);

  EXPECT_EQ(Take(kv_walk(index, 0, 0, nullptr, nullptr)).mCode, KV_INVALID_ARGUMENT);
  EXPECT_EQ(Take(kv_walk(nullptr, 0, 0, cWalkRecord::Visit, &stopped)).mCode, KV_INVALID_ARGUMENT);
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

TEST_F(IndexWalkTest, AnEmptyTreeIsARootWithoutBoxAndItsLoneLeaf) {
  const uint32_t bits[] = {8};
  kv_index* index = nullptr;
  ASSERT_EQ(kv_create(PathOf("e.tree").c_str(), 1, bits, nullptr, &index), nullptr);
  const cWalkRecord walk = Walked(index, 0, true);
  ASSERT_EQ(walk.mNodes.size(), 2u);
  for (const cSeenNode& seen : walk.mNodes) {
    EXPECT_EQ(seen.mNode.item_count, 0u);
    EXPECT_EQ(seen.mNode.low_bytes, nullptr);
    EXPECT_TRUE(seen.mLow.empty());
    // The leaf has no parent either, as the root holds no entry to hang it from. The rule that
    // entries equal nodes less one therefore doesn't hold for an empty tree: 0 entries, 2 nodes.
    EXPECT_EQ(seen.mNode.parent, -1);
  }
  EXPECT_EQ(walk.mNodes[1].mNode.level, 1u);
  EXPECT_NE(walk.mNodes[1].mNode.is_leaf, 0);
  EXPECT_EQ(Walked(index, 1, true).mNodes.size(), 1u);
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

TEST_F(IndexWalkTest, WideSpacesComeInTheByteFormOnly) {
  kelvara::cIndex index;
  ASSERT_TRUE(kelvara::cIndex::Create(PathOf("w.tree"), {80, 8}, kelvara::cOptions(), index).Ok());
  // 80 bits take 10 bytes and 8 bits take 1, so a point is 11 bytes: bytes 0 to 9 are the first
  // coordinate, byte 10 the second.
  std::vector<uint8_t> point(11, 0);
  point[9] = 0x80;  // bit 79
  point[10] = 7;
  ASSERT_TRUE(index.InsertBytes(point, 5).Ok());
  std::vector<std::vector<uint8_t>> leafPoints;
  const kelvara::cStatus walked = index.Walk(
      [&](const kv_node& node) {
        // An 80-bit coordinate doesn't fit a 64-bit word, so the word pointers are null for the
        // whole index, its 8-bit dimension included.
        EXPECT_EQ(node.low, nullptr);
        EXPECT_EQ(node.points, nullptr);
        if (node.is_leaf) {
          // With a single point in the tree, the leaf's high corner is that point.
          EXPECT_EQ(std::vector<uint8_t>(node.high_bytes, node.high_bytes + 11), point);
          leafPoints.emplace_back(node.point_bytes, node.point_bytes + 11);
          EXPECT_EQ(node.values[0], 5);
        }
        // True goes on here, the reverse of the C visitor, where a nonzero answer stops. With
        // false the walk would end at the root and never reach the leaf.
        return true;
      },
      0, true);
  EXPECT_TRUE(walked.Ok()) << walked.Message();
  EXPECT_EQ(leafPoints, (std::vector<std::vector<uint8_t>>{point}));
}

TEST_F(IndexWalkTest, AnUnreadableLeafIsPassedByAndTheWalkSaysItIsIncomplete) {
  kv_index* index = SmallIndex(PathOf("t.tree"), 3000);
  const uint32_t headerSize = 2048, nodeSize = kv_node_size(index);
  const uint64_t total = kv_count(index);
  uint64_t pointsOfLeaf1 = 0;
  // The loop's reference to mNodes keeps the whole temporary record alive until the loop ends.
  for (const cSeenNode& seen : Walked(index, 0, false).mNodes) {
    if (seen.mNode.slot == 1) pointsOfLeaf1 = seen.mNode.item_count;
  }
  // Zero would mean that slot 1 wasn't found or holds nothing, and the final count of points would
  // then prove nothing.
  ASSERT_GT(pointsOfLeaf1, 0u);
  ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);
  std::string bytes = GetFile(PathOf("t.tree"));
  // Slot 1 starts one node past the header, at 2048 + 128 = 2176 for nodes of 128 bytes. The
  // explicit length 4 is needed because the literal holds zero bytes: read as a C string it would
  // end after two and shorten the file.
  bytes.replace(headerSize + nodeSize, 4, "\xFF\xFF\x00\x00", 4);  // leaf 1's item count
  PutFile(PathOf("t.tree"), bytes);

  index = OpenReadOnly(PathOf("t.tree"));
  cWalkRecord walk(2, 4);
  // Called directly, not through Walked, because the message is needed as well as the code.
  const cTakenStatus status = Take(kv_walk(index, 0, 1, cWalkRecord::Visit, &walk));
  EXPECT_EQ(status.mCode, KV_CORRUPTION);
  EXPECT_NE(status.mMessage.find("leaf 1"), std::string::npos) << status.mMessage;
  EXPECT_NE(status.mMessage.find("incomplete"), std::string::npos) << status.mMessage;
  EXPECT_EQ(walk.mPoints.size(), total - pointsOfLeaf1);  // every other leaf still handed over
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

// Calls back into the index from inside its walk.
int CallsIn(void* context, const kv_node*) {
  kv_index* index = static_cast<kv_index*>(context);
  // Refused before any node is visited; otherwise CallsIn would call itself without end.
  EXPECT_EQ(Take(kv_walk(index, 1, 0, CallsIn, index)).mCode, KV_INVALID_ARGUMENT);
  EXPECT_EQ(kv_cache_count(index, KV_CACHE_QUERIES), 0u);  // refused, not waiting for its own walk
  // Stops the outer walk at its first node, so the checks above run once.
  return 1;
}

TEST_F(IndexWalkTest, AVisitorsCallsIntoItsIndexAreRefused) {
  kv_index* index = SmallIndex(PathOf("t.tree"), 100);
  ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);
  index = OpenReadOnly(PathOf("t.tree"));
  // The refusals inside don't spoil the outer walk, which still ends in success.
  EXPECT_EQ(kv_walk(index, 0, 0, CallsIn, index), nullptr);
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

TEST_F(IndexWalkTest, CacheCountsSumEveryQuerySinceTheOpen) {
  kv_index* made = SmallIndex(PathOf("t.tree"), 3000);
  ASSERT_EQ(Take(kv_close(made)).mCode, KV_OK);
  for (const bool readOnly : {true, false}) {
    kv_options* options = kv_options_new();
    kv_options_set_read_only(options, readOnly ? 1 : 0);
    kv_options_set_cache_rows(options, 1, 1);  // one node of each kind: most reads go to the file
    kv_index* index = nullptr;
    ASSERT_EQ(kv_open(PathOf("t.tree").c_str(), options, &index), nullptr);
    kv_options_free(options);
    EXPECT_EQ(kv_cache_count(index, KV_CACHE_QUERIES), 0u);
    const uint32_t height = kv_height(index);
    for (uint64_t i = 0; i < 40; i++) {
      const uint64_t point[] = {i % 61, i % 47};
      // Without a visitor the points found are dropped, but the query still counts.
      EXPECT_EQ(kv_find(index, point, 0, nullptr, nullptr, nullptr), nullptr);
    }
    // Two boxes, corner after corner: 0 to 5 and 10 to 20 in both dimensions.
    const uint64_t lows[] = {0, 0, 10, 10}, highs[] = {5, 5, 20, 20};
    kv_results* results = nullptr;
    EXPECT_EQ(kv_query_batch(index, 2, lows, highs, 0, &results), nullptr);
    kv_results_free(results);

    const uint64_t queries = kv_cache_count(index, KV_CACHE_QUERIES);
    // 40 finds and the 2 boxes of the batch: a batch counts once for each box, not once for the
    // call.
    EXPECT_EQ(queries, 42u) << "read-only " << readOnly;
    // A query reads at least one inner node on each level above the leaves, and then a leaf: at
    // height 3, 42 queries make 126 inner reads or more.
    EXPECT_GE(kv_cache_count(index, KV_CACHE_INNER_READS), queries * height) << "read-only " << readOnly;
    EXPECT_GE(kv_cache_count(index, KV_CACHE_LEAF_READS), queries) << "read-only " << readOnly;
    EXPECT_GT(kv_cache_count(index, KV_CACHE_LEAF_FILE_READS), 0u) << "read-only " << readOnly;
    // File reads are the part of the reads that the cache didn't answer, so they can't exceed
    // them.
    EXPECT_LE(kv_cache_count(index, KV_CACHE_LEAF_FILE_READS), kv_cache_count(index, KV_CACHE_LEAF_READS));
    EXPECT_LE(kv_cache_count(index, KV_CACHE_INNER_FILE_READS), kv_cache_count(index, KV_CACHE_INNER_READS));
    EXPECT_EQ(kv_cache_count(index, static_cast<kv_cache_counter>(7)), 0u);
    EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
  }
  EXPECT_EQ(kv_cache_count(nullptr, KV_CACHE_QUERIES), 0u);
  EXPECT_EQ(kv_inner_node_count(nullptr), 0u);
}

TEST_F(IndexWalkTest, WalksAndCacheCountsRunBesideQueriesOnSeveralThreads) {
  kv_index* made = SmallIndex(PathOf("t.tree"), 3000);
  const size_t nodes = Walked(made, 0, false).mNodes.size();
  ASSERT_EQ(Take(kv_close(made)).mCode, KV_OK);
  kv_index* index = OpenReadOnly(PathOf("t.tree"));
  const int threads = 4, finds = 200;
  std::vector<std::thread> running;
  for (int t = 0; t < threads; t++) {
    // t is captured by value, as the loop changes it while the threads run; what is captured by
    // reference outlives them through the joins below.
    running.emplace_back([&, t] {
      for (int i = 0; i < finds; i++) {
        const uint64_t point[] = {static_cast<uint64_t>(i + t) % 61, static_cast<uint64_t>(i) % 47};
        EXPECT_EQ(kv_find(index, point, 0, nullptr, nullptr, nullptr), nullptr);
      }
      EXPECT_EQ(Walked(index, 0, true).mNodes.size(), nodes);
    });
  }
  uint64_t seen = 0;
  for (int i = 0; i < 50; i++) {
    const uint64_t now = kv_cache_count(index, KV_CACHE_QUERIES);
    EXPECT_GE(now, seen);  // the counts only grow
    seen = now;
  }
  for (std::thread& thread : running) thread.join();
  // 4 threads of 200 finds make 800: the walks add nothing to the count of queries. It is exact
  // only after the joins.
  EXPECT_EQ(kv_cache_count(index, KV_CACHE_QUERIES), static_cast<uint64_t>(threads * finds));
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

// A visitor that, at its first point, lets another thread ask the cache counts, then calls into its index.
struct cCountingVisitor {
  kv_index* mIndex;
  std::atomic<bool> mAsked{false};
  static int Visit(void* context, const uint64_t*, int32_t) {
    cCountingVisitor& self = *static_cast<cCountingVisitor*>(context);
    // exchange returns the old value, so just the first point gets in here, and the same step
    // releases the asking thread.
    if (!self.mAsked.exchange(true)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the other thread waits for this query
      // This must be answered while the other thread waits for the query to end; if that waiter
      // held up the call, neither could go on.
      EXPECT_GT(kv_count(self.mIndex), 0u);
    }
    return 0;
  }
};

TEST_F(IndexWalkTest, CacheCountsWaitForAQueryWhoseVisitorCallsItsIndexOnSeveralThreads) {
  kv_index* made = SmallIndex(PathOf("t.tree"), 300);
  ASSERT_EQ(Take(kv_close(made)).mCode, KV_OK);
  kv_index* index = OpenReadOnly(PathOf("t.tree"));
  cCountingVisitor visitor{index};
  std::thread asker([&] {
    while (!visitor.mAsked.load()) std::this_thread::yield();
    EXPECT_EQ(kv_cache_count(index, KV_CACHE_QUERIES), 1u);  // after the query under way
  });
  // The box holds every point, so the visitor is sure to be called; without a first point mAsked
  // would stay false and the asker would spin for ever.
  const uint64_t low[] = {0, 0}, high[] = {65535, 65535};
  EXPECT_EQ(kv_query(index, low, high, 0, cCountingVisitor::Visit, &visitor, nullptr), nullptr);
  asker.join();
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

}  // namespace
