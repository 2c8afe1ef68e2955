// An index runs no timer, since no kv_ call reads one, while its counters count and its file keeps the
// measurement switches that the f_ functions' hosts read.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "api/IndexTestSupport.h"
#include "api/cIndex.h"
#include "kelvara_index.h"

namespace {

class IndexTimersTest : public TempDirTest {};

cIndex& AsIndex(kv_index* index) { return *reinterpret_cast<cIndex*>(index); }

// Offsets of the query-time, query-count, cache-time and cache-count switches in the stored header.
const size_t kSwitchOffsets[] = {244, 245, 246, 247};

void ExpectStoredSwitchesOn(const std::string& path) {
  const std::string bytes = GetFile(path);
  ASSERT_GT(bytes.size(), 247u);
  for (size_t at : kSwitchOffsets) EXPECT_EQ(bytes[at], 1) << "byte " << at;
}

// Every timer of the tree's query and cache statistics has accumulated no measurement.
void ExpectNoTimerRan(cRTree& tree, const char* what) {
  cQueryStatistics& query = *tree.GetQueryStatistics();
  for (uint32_t t = 0; t < query.GetTimerCount(); t++) EXPECT_EQ(query.GetTimer(t).mSumCount, 0) << what << " timer " << t;
  const cCacheStatistics& cache = tree.GetCacheStatistics();
  for (const cTimer* timer : {&cache.mCacheTimer, &cache.mRealReadTimer, &cache.mRealWriteTimer}) {
    EXPECT_EQ(timer->mSumCount, 0) << what;
    EXPECT_EQ(timer->mUserTime + timer->mKernelTime, 0u) << what;
    EXPECT_EQ(timer->mRealTime, 0.0) << what;
  }
  EXPECT_FALSE(tree.GetHeader()->TimesQueries()) << what;
  EXPECT_FALSE(tree.GetHeader()->TimesCache()) << what;
  EXPECT_TRUE(tree.GetHeader()->mMeasureQueryTime) << what << ": the stored switch stays";
  EXPECT_TRUE(tree.GetHeader()->mMeasureCacheTime) << what << ": the stored switch stays";
}

TEST_F(IndexTimersTest, AWritersQueriesAndInsertsCountWithoutTimersAndItsCommitKeepsTheSwitches) {
  const std::string path = PathOf("w.tree");
  kv_index* index = SmallIndex(path, 400);
  for (int q = 0; q < 5; q++) EXPECT_FALSE(QueryAll(index, {0, 0}, {10, 10}).empty());
  ASSERT_EQ(Take(kv_flush(index)).mCode, KV_OK);

  cRTree& tree = AsIndex(index).GetTree();
  ExpectNoTimerRan(tree, "read-write");
  EXPECT_EQ(tree.GetQueryStatistics()->GetCounter(cQueryStatistics::RESULT_COUNTER).mRuns, 5u);
  EXPECT_EQ(kv_cache_count(index, KV_CACHE_QUERIES), 5u);
  EXPECT_GE(kv_cache_count(index, KV_CACHE_LEAF_READS), 5u);
  // Read once the index is closed: Windows keeps a file's locked bytes from other readers.
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
  ExpectStoredSwitchesOn(path);
}

// A read-only index lends a tree to each query at once; the trees opened beside the first hold their timers too.
TEST_F(IndexTimersTest, EveryTreeOfAReadOnlyIndexHoldsItsTimers) {
  const std::string path = PathOf("r.tree");
  EXPECT_EQ(Take(kv_close(SmallIndex(path, 400))).mCode, KV_OK);
  kv_options* options = kv_options_new();
  kv_options_set_read_only(options, 1);
  kv_index* index = nullptr;
  ASSERT_EQ(Take(kv_open(path.c_str(), options, &index)).mCode, KV_OK);
  kv_options_free(options);
  EXPECT_FALSE(QueryAll(index, {0, 0}, {60, 46}).empty());

  int trees = 0;
  const cStatus outer = AsIndex(index).WithTree("query", [&](cRTree& first) {
    ExpectNoTimerRan(first, "the first tree");
    trees++;
    // The first tree is out: this query borrows another, which the index opens for it.
    return AsIndex(index).WithTree("query", [&](cRTree& second) {
      EXPECT_NE(&first, &second);
      ExpectNoTimerRan(second, "a tree opened beside it");
      trees++;
      return cStatus();
    });
  });
  EXPECT_TRUE(outer.IsOk()) << outer.GetMessage();
  EXPECT_EQ(trees, 2);
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
  ExpectStoredSwitchesOn(path);
}

}  // namespace
