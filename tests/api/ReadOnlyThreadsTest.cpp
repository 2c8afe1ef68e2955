// Many threads on one read-only index: every query kind gives on each thread what it gives alone, a visitor
// calling into its index is refused on its own thread without holding up the others, and a close lets go
// of every tree the threads opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "TestSupport.h"
#include "api/IndexTestSupport.h"

namespace {

// Compares the answers threads get from one shared read-only index with answers taken beforehand
// on a single thread. The fixture writes a small tree, closes it and opens it again; Answer turns
// a query of any kind into a list of words, so that one comparison serves them all. The first test
// records these lists and then has eight threads repeat queries in mixed order. The second holds
// one thread inside a visitor while another queries. Threads are joined before their findings are
// read and before the index is closed.
class ReadOnlyThreadsTest : public TempDirTest {
 protected:
  // SmallIndex's points, committed, and the file opened read-only.
  kv_index* OpenReadOnly(uint32_t count) {
    // EXPECT rather than ASSERT, because an ASSERT can only be used in a function that returns
    // void.
    EXPECT_EQ(Take(kv_close(SmallIndex(PathOf("small.tree"), count))).mCode, KV_OK);
    return Open(true);
  }
  kv_index* Open(bool readOnly) {
    kv_options* options = kv_options_new();
    kv_options_set_read_only(options, readOnly ? 1 : 0);
    kv_index* index = nullptr;
    const cTakenStatus opened = Take(kv_open(PathOf("small.tree").c_str(), options, &index));
    kv_options_free(options);
    EXPECT_EQ(opened.mCode, KV_OK) << opened.mMessage;
    return index;
  }
};

// KIND_COUNT must stay last, since loops and remainders use it as the number of kinds, and
// kKindNames must keep the same order.
enum eKind { BOX, FIND, COUNT, BOX_BATCH, NEAREST, NEAREST_BATCH, KIND_COUNT };
const char* const kKindNames[] = {"box", "find", "count", "box batch", "nearest", "nearest batch"};

// A results object as words: per box its offset, then every point's words and value, then the distances.
std::vector<uint64_t> Flatten(kv_status* status, kv_results** made) {
  EXPECT_EQ(Take(status).mCode, KV_OK);
  // C++ leaves the order of evaluating arguments open, so a results pointer passed by value could
  // be read before the query in the same call had set it.
  kv_results* results = *made;  // read after the call that made it
  std::vector<uint64_t> words;
  if (results == nullptr) return words;
  const uint64_t* offsets = kv_results_offsets(results);
  // Two boxes with 3 and 2 results give the offsets 0, 3, 5, and then 5 * 3 = 15 words for the
  // points and values.
  words.assign(offsets, offsets + kv_results_box_count(results) + 1);
  const uint64_t count = kv_results_count(results);
  for (uint64_t i = 0; i < count; i++) {
    words.push_back(kv_results_points(results)[2 * i]);
    words.push_back(kv_results_points(results)[2 * i + 1]);
    words.push_back(static_cast<uint64_t>(kv_results_values(results)[i]));
  }
  const uint8_t* distances = kv_results_distances(results);
  // Each distance byte becomes a word of its own, which is enough for comparing. A null pointer
  // means there are no distances to add.
  if (distances != nullptr) words.insert(words.end(), distances, distances + count * kv_results_distance_bytes(results));
  kv_results_free(results);
  return words;
}

// The answer of query `q` of kind `kind`, as words to compare.
std::vector<uint64_t> Answer(kv_index* index, eKind kind, uint64_t q) {
  // Holds two corners, both used by the batches, while the single kinds read just the first. For q
  // = 38 the boxes are (38, 38) to (47, 44) and (45, 8) to (48, 20).
  const uint64_t low[] = {q % 50, q % 40, (q + 7) % 50, q % 30};
  const uint64_t high[] = {low[0] + 9, low[1] + 6, low[2] + 3, low[3] + 12};
  std::vector<uint64_t> words;
  kv_results* results = nullptr;
  switch (kind) {
    case BOX:
    case FIND: {
      cCollector collector{2, {}};
      const cTakenStatus status = Take(kind == BOX ? kv_query(index, low, high, 0, cCollector::Visit, &collector, nullptr)
                                                   : kv_find(index, low, 0, cCollector::Visit, &collector, nullptr));
      EXPECT_EQ(status.mCode, KV_OK) << status.mMessage;
      // Words are kept in the order of the visits, so a thread must also get its results in the
      // same order to match.
      for (const tResult& result : collector.mResults) {
        words.insert(words.end(), result.first.begin(), result.first.end());
        words.push_back(static_cast<uint64_t>(result.second));
      }
      return words;
    }
    case COUNT: {
      uint64_t found = 0;
      // Without a visitor the query only counts, and the number comes back through the last
      // argument.
      EXPECT_EQ(Take(kv_query(index, low, high, 0, nullptr, nullptr, &found)).mCode, KV_OK);
      return {found};
    }
    case BOX_BATCH:
      return Flatten(kv_query_batch(index, 2, low, high, 0, &results), &results);
    case NEAREST:
    case NEAREST_BATCH: {
      kv_nearest_options* options = kv_nearest_options_new();
      // Varies the options with q: q = 38 asks for 1 + 2 = 3 neighbours under metric number 2. The
      // cast needs 0, 1 and 2 to be valid metrics.
      kv_nearest_options_set_count(options, 1 + q % 9);
      kv_nearest_options_set_metric(options, static_cast<kv_metric>(q % 3));
      kv_status* status = kind == NEAREST ? kv_nearest(index, low, options, &results)
                                          : kv_nearest_batch(index, 2, low, options, &results);
      // The status is held in a variable so that the options can be freed before Flatten reads the
      // results, which therefore must not depend on them.
      kv_nearest_options_free(options);
      return Flatten(status, &results);
    }
    case KIND_COUNT:
      break;
  }
  return words;
}

TEST_F(ReadOnlyThreadsTest, EveryQueryKindGivesOnEachOfManyThreadsWhatItGivesAlone) {
  const uint32_t points = 3000;
  kv_index* index = OpenReadOnly(points);
  const uint64_t queries = 40;
  // Laid out kind by kind: query q of a kind is at kind * queries + q, so COUNT with q = 5 is at 2
  // * 40 + 5 = 85.
  std::vector<std::vector<uint64_t>> alone;
  for (int kind = 0; kind < KIND_COUNT; kind++) {
    for (uint64_t q = 0; q < queries; q++) alone.push_back(Answer(index, static_cast<eKind>(kind), q));
  }
  for (uint64_t q = 0; q < queries; q++) {  // the box answers against the points themselves
    const uint64_t low0 = q % 50, low1 = q % 40;
    uint64_t inside = 0;
    // Counts by brute force, so that the recorded answers are known to be right and not merely
    // repeatable. Points from 2867 on repeat earlier coordinates and count again.
    for (uint32_t i = 0; i < points; i++) inside += i % 61 >= low0 && i % 61 <= low0 + 9 && i % 47 >= low1 && i % 47 <= low1 + 6;
    ASSERT_EQ(alone[COUNT * queries + q], std::vector<uint64_t>{inside}) << "box " << q;
    // Three words a result: two coordinates and the value.
    ASSERT_EQ(alone[BOX * queries + q].size(), 3 * inside) << "box " << q;
  }
  const size_t threadCount = 8;
  // Each thread appends only to its own list, and the outer vector keeps its size, so no lock is
  // needed.
  std::vector<std::vector<std::string>> wrong(threadCount);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < threadCount; t++) {
    threads.emplace_back([&, t] {
      for (uint64_t round = 0; round < 3 * queries; round++) {
        // 7 shares no factor with 40, so every 40 rounds take each query once. The thread number
        // shifts both query and kind: in round 0 thread 1 asks query 13 as FIND.
        const uint64_t q = (round * 7 + t * 13) % queries;
        const eKind kind = static_cast<eKind>((round + t) % KIND_COUNT);
        if (Answer(index, kind, q) != alone[kind * queries + q]) {
          wrong[t].push_back(std::string(kKindNames[kind]) + " " + std::to_string(q));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The message is evaluated only on failure, so wrong[t][0] is not read from an empty list.
  for (size_t t = 0; t < threadCount; t++) EXPECT_TRUE(wrong[t].empty()) << "thread " << t << ": " << wrong[t][0];
  EXPECT_EQ(Take(kv_check(index)).mCode, KV_OK);
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
  kv_index* writer = Open(false);  // only when every tree of the read-only index let go of the file
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(kv_count(writer), points);
  EXPECT_EQ(Take(kv_close(writer)).mCode, KV_OK);
}

// Inside a visitor on one thread: a query of the same index from that thread is refused, and another
// thread's queries run meanwhile.
struct cWaitingVisitor {
  kv_index* mIndex;
  std::mutex mLock;
  std::condition_variable mChanged;
  // Guarded by mLock, since one thread sets it while the other waits on it.
  bool mOtherDone = false;
  bool mOtherRanMeanwhile = false;
  cTakenStatus mReentry{KV_OK, ""};

  static int Visit(void* context, const uint64_t*, int32_t) {
    cWaitingVisitor& self = *static_cast<cWaitingVisitor*>(context);
    const uint64_t point[] = {1, 1};
    // Tried before the wait, while this thread is certainly inside the visitor. The status is kept
    // for the test to read after the join.
    self.mReentry = Take(kv_find(self.mIndex, point, 0, nullptr, nullptr, nullptr));
    std::unique_lock<std::mutex> hold(self.mLock);
    // Gives up mLock while waiting and returns the flag's value: true at once if the other thread
    // has already finished, false if 20 seconds pass without it, so a blocked thread fails the
    // test instead of hanging it.
    self.mOtherRanMeanwhile = self.mChanged.wait_for(hold, std::chrono::seconds(20), [&] { return self.mOtherDone; });
    return 1;
  }
};

TEST_F(ReadOnlyThreadsTest, AVisitorIsRefusedItsOwnIndexWhileOtherThreadsQueryIt) {
  kv_index* index = OpenReadOnly(500);
  cWaitingVisitor visitor{index, {}, {}, false, false, {KV_OK, ""}};
  const uint64_t low[] = {0, 0}, high[] = {60, 46};
  std::thread visiting([&] { EXPECT_EQ(Take(kv_query(index, low, high, 0, cWaitingVisitor::Visit, &visitor, nullptr)).mCode, KV_OK); });
  std::thread other([&] {
    // The box spans every remainder of 61 and of 47, so all 500 points are inside.
    const uint64_t found = QueryAll(index, {0, 0}, {60, 46}).size();
    EXPECT_EQ(found, 500u);
    // Setting the flag under the lock keeps the notice from falling between the visitor's check of
    // the flag and its sleep.
    std::lock_guard<std::mutex> hold(visitor.mLock);
    visitor.mOtherDone = true;
    visitor.mChanged.notify_all();
  });
  other.join();
  // After both joins the visitor's fields can be read without the lock.
  visiting.join();
  EXPECT_TRUE(visitor.mOtherRanMeanwhile);
  EXPECT_EQ(visitor.mReentry.mCode, KV_INVALID_ARGUMENT);
  EXPECT_NE(visitor.mReentry.mMessage.find("called from inside a visitor of this index"), std::string::npos)
      << visitor.mReentry.mMessage;
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

}  // namespace
