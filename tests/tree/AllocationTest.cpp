// Inserts and queries allocate nothing: every buffer they use is sized when the tree attaches its file, so
// running out of memory can never stop them halfway. This suite replaces the global allocation functions
// of the test program (no other suite does) with ones that count while a test asks them to, and otherwise
// pass straight to malloc and free.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "CrashTestSupport.h"
#include "TestSupport.h"
#include "api/IndexTestSupport.h"
#include "journal/cJournal.h"
#include "stream/cIOStream.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<uint64_t> gAllocations{0};

// Every form but the aligned ones, which stay the runtime's in pairs: what one form allocates, another
// may free, so all of them must agree.
void* Allocate(std::size_t size) noexcept {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* AllocateOrThrow(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

const char* const TREE_FILE = "tree.kv";
const uint32_t SEED = 23;

// Allocations made by `work`.
template <class Work>
uint64_t AllocationsOf(Work work) {
  gAllocations.store(0);
  gCounting.store(true);
  work();
  gCounting.store(false);
  return gAllocations.load();
}

using AllocationTest = TempDirTest;

// A committed tree reopened with a cache of three slots: nearly every insert evicts a committed node, which
// the journal saves, holds and, batch by batch, syncs and releases; the queries walk the whole tree.
TEST_F(AllocationTest, InsertsAndQueriesOfACommittedTreeAllocateNothing) {
  {
    cCrashWriter writer(SEED);
    ASSERT_TRUE(writer.Create(TREE_FILE) && writer.InsertUpTo(3000) && writer.Tree().Close());
  }
  cCrashWriter writer(SEED);
  ASSERT_TRUE(writer.Open(TREE_FILE, 3000));
  cRTree& tree = writer.Tree();
  cRTreeLeafItem low(tree.GetHeader());
  cRTreeLeafItem high(tree.GetHeader());
  for (uint32_t d = 0; d < 2; d++) high.GetTuple().GetValue(d).SetInt((1u << CRASH_BIT_SIZE) - 1);
  uint32_t found = 0;
  const uint64_t allocations = AllocationsOf([&] {
    for (uint32_t round = 0; round < 10; round++) {
      if (!writer.InsertUpTo(3000 + 400 * (round + 1))) return;
      tree.RangeQuery(low.GetTuple(), low.GetTuple());
      SetCrashPoint(low, SEED, round * 97);
      tree.Find(low.GetTuple());
      found += tree.GetQueryResult().GetCount();
      low.GetTuple().Clear();
    }
    tree.RangeQuery(low.GetTuple(), high.GetTuple());
  });
  EXPECT_EQ(allocations, 0u);
  EXPECT_FALSE(tree.IsDamaged());
  EXPECT_EQ(tree.GetQueryResult().GetCount(), 7000u) << "the last query saw every point";
  EXPECT_GE(found, 10u) << "each point query found its point";
  EXPECT_TRUE(tree.Close());
}

// The index API's inserts and its queries of one box or point in a plane, on a writer and on a reader: the
// corners and the points handed to the visitor live on the stack, an inserted point in the tree's pool.
TEST_F(AllocationTest, InsertsAndQueriesOfTheIndexApiAllocateNothing) {
  EXPECT_EQ(Take(kv_close(SmallIndex(PathOf("plane.tree"), 2000))).mCode, KV_OK);
  for (const bool readOnly : {false, true}) {
    kv_options* options = kv_options_new();
    kv_options_set_read_only(options, readOnly);
    kv_index* index = nullptr;
    ASSERT_EQ(Take(kv_open(PathOf("plane.tree").c_str(), options, &index)).mCode, KV_OK);
    kv_options_free(options);
    // Counts the results and sums their coordinates, which the visitor reads.
    struct cTally {
      uint64_t mResults = 0, mSum = 0;
      static int Visit(void* context, const uint64_t* point, int32_t) {
        cTally& tally = *static_cast<cTally*>(context);
        tally.mResults++;
        tally.mSum += point[0] + point[1];
        return 0;
      }
    } tally;
    const uint64_t low[] = {3, 5}, high[] = {40, 30}, point[] = {7, 7};
    int32_t value = 5000;
    auto query = [&] {
      kv_status* box = kv_query(index, low, high, 0, cTally::Visit, &tally, nullptr);
      kv_status* find = kv_find(index, point, 0, cTally::Visit, &tally, nullptr);
      EXPECT_EQ(box, nullptr);
      EXPECT_EQ(find, nullptr);
      if (readOnly) return;
      const uint64_t inserted[] = {static_cast<uint64_t>(value % 61), static_cast<uint64_t>(value % 53)};
      EXPECT_EQ(kv_insert(index, inserted, value++), nullptr);
    };
    query();  // the caches fill
    tally = cTally();
    EXPECT_EQ(AllocationsOf([&] {
                for (int q = 0; q < 10; q++) query();
              }),
              0u)
        << "read-only " << readOnly;
    EXPECT_GT(tally.mResults, 10u);
    EXPECT_GT(tally.mSum, 0u);
    EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
  }
}

// The journal's batches as evictions drive them, past what a small tree reaches: a hold that fills and is
// released (the batch sealed, synced, the file marked, the new journal's directory synced), and saves past
// the bound of pending slots, which sync early.
TEST_F(AllocationTest, JournalBatchesAllocateNothing) {
  const uint32_t headerSize = 512;
  const uint32_t nodeSize = 64;
  const uint32_t committed = cJournal::PENDING_MOST + 2100;
  PutFile(TREE_FILE, std::string(headerSize + committed * nodeSize, 'c'));
  cIOStream tree;
  ASSERT_TRUE(tree.Open(TREE_FILE, cPlatformFile::OPEN_EXISTING));
  const std::vector<uint8_t> header(headerSize, 0);
  cJournal journal;
  journal.Attach(TREE_FILE, headerSize, nodeSize, committed, header.data());
  const std::vector<uint8_t> image(nodeSize, 'n');
  bool kept = true;
  const uint64_t allocations = AllocationsOf([&] {
    for (uint32_t index = 0; kept && index < journal.GetHoldCapacity(); index++) {
      kept = journal.Hold(index, image.data(), &tree);
    }
    kept = kept && journal.IsHoldFull() && journal.Release(&tree);
    for (uint32_t index = journal.GetHoldCapacity(); kept && index < committed; index++) {
      kept = journal.Save(index, &tree);
    }
    kept = kept && journal.Sync(&tree);
  });
  ASSERT_TRUE(kept);
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(journal.GetSyncCount(), 3u) << "the release, the early sync, the last";
  journal.Detach();
}

}  // namespace
