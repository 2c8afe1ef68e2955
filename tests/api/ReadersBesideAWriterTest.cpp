// Readers beside one writer of a file, through the index API: every answer a reader gets is one commit of
// the writer's, whole, in other processes as on other threads, also after the writer is killed inside a
// commit; a commit waits for the queries under way, and a reader notices every commit at its next query.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CrashTestSupport.h"
#include "TestSupport.h"
#include "api/IndexTestSupport.h"
#include "journal/cJournalFile.h"
#include "journal/cJournalRecovery.h"
#include "kelvara_index.h"

namespace {

const uint32_t kBits[] = {16, 16};

// Point `index` of the run: its value is its index, so that the state of the first n points is told by its
// count and value sum alone.
void RunPoint(uint32_t index, uint64_t* point) {
  for (uint32_t d = 0; d < 2; d++) point[d] = CrashCoordinate(7, index, d);
}

// Waits are long: a loaded machine may take seconds for a commit, and the tests look for torn answers.
kv_options* Options(bool readOnly, uint32_t busyTimeout = 60000) {
  kv_options* options = kv_options_new();
  kv_options_set_read_only(options, readOnly ? 1 : 0);
  kv_options_set_busy_timeout(options, busyTimeout);
  if (!readOnly) kv_options_set_cache_rows(options, 2, 1);  // nearly every insert spills a node
  return options;
}

kv_index* OpenAs(const std::string& path, bool readOnly, uint32_t busyTimeout = 60000) {
  kv_options* options = Options(readOnly, busyTimeout);
  kv_index* index = nullptr;
  kv_status* status = kv_open(path.c_str(), options, &index);
  kv_options_free(options);
  kv_status_free(status);
  return index;
}

// A reader whose shared lock outlasts each query by `lease` microseconds.
kv_index* OpenLeased(const std::string& path, uint32_t lease) {
  kv_options* options = Options(true);
  kv_options_set_read_lease(options, lease);
  kv_index* index = nullptr;
  kv_status_free(kv_open(path.c_str(), options, &index));
  kv_options_free(options);
  return index;
}

void CreateEmpty(const std::string& path) {
  kv_index* index = nullptr;
  ASSERT_EQ(Take(kv_create(path.c_str(), 2, kBits, nullptr, &index)).mCode, KV_OK);
  ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

bool InsertRun(kv_index* index, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; i++) {
    uint64_t point[2];
    RunPoint(i, point);
    if (kv_status* status = kv_insert(index, point, static_cast<int32_t>(i))) {
      kv_status_free(status);
      return false;
    }
  }
  return true;
}

class ReadersBesideAWriterTest : public TempDirTest {
 protected:
  // An empty tree at `path`, a writer that committed the first `committed` points of the run (its commits
  // wait `writerTimeout` ms for queries), and a reader beside it.
  void OpenWriterAndReader(const std::string& path, uint32_t committed, kv_index*& writer, kv_index*& reader,
                           uint32_t writerTimeout = 60000) {
    ASSERT_NO_FATAL_FAILURE(CreateEmpty(path));
    writer = OpenAs(path, false, writerTimeout);  // a created index holds a Windows file alone until it closes
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(InsertRun(writer, 0, committed));
    ASSERT_EQ(Take(kv_flush(writer)).mCode, KV_OK);
    reader = OpenAs(path, true);
    ASSERT_NE(reader, nullptr);
  }
};

// What one query of the whole space answered.
struct sState {
  uint64_t count = 0;
  uint64_t sum = 0;
  bool IsPrefix() const { return sum == (count == 0 ? 0 : count * (count - 1) / 2); }
  static int Visit(void* context, const uint64_t*, int32_t value) {
    sState& state = *static_cast<sState*>(context);
    state.count++;
    state.sum += static_cast<uint64_t>(value);
    return 0;
  }
};

bool QueryWhole(kv_index* index, sState& state) {
  state = sState();
  const uint64_t low[] = {0, 0};
  const uint64_t high[] = {0xFFFF, 0xFFFF};
  kv_status* status = kv_query(index, low, high, 0, sState::Visit, &state, nullptr);
  const bool ok = status == nullptr;
  if (!ok) std::fprintf(stderr, "query: %s\n", kv_status_message(status));
  kv_status_free(status);
  return ok;
}

#if !defined(_WIN32)
template <class Work>
pid_t Fork(Work work) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) _exit(work());
  return child;
}

int ExitCodeOf(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// A reader process: queries the whole space until it has seen `last` points (0: until `stop` becomes
// readable), checking that every answer is the whole of a state the writer committed (a prefix of the
// run, `step` points a commit), and writes the counts it saw, each new one once, to `report`.
int ReadUntil(const std::string& path, uint64_t last, uint64_t step, int stop, int report) {
  kv_index* index = OpenAs(path, true);
  if (index == nullptr) return 2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  uint64_t seen = UINT64_MAX;
  for (;;) {
    sState state;
    if (!QueryWhole(index, state)) return 3;
    if (!state.IsPrefix() || state.count % step != 0) return 4;
    if (state.count != seen && write(report, &state.count, sizeof state.count) != sizeof state.count) return 5;
    seen = state.count;
    if (last != 0 && seen == last) break;
    pollfd ending{stop, POLLIN, 0};
    if (last == 0 && poll(&ending, 1, 0) == 1) break;
    if (std::chrono::steady_clock::now() > deadline) return 6;
  }
  kv_status_free(kv_close(index));
  return 0;
}

std::vector<uint64_t> ReadReports(int pipe) {
  std::vector<uint64_t> counts;
  uint64_t count = 0;
  while (read(pipe, &count, sizeof count) == sizeof count) counts.push_back(count);
  return counts;
}

TEST_F(ReadersBesideAWriterTest, ReaderProcessesSeeOnlyWholeCommitsOfAWriterProcessThatCommitsInALoop) {
  const std::string path = PathOf("t.tree");
  ASSERT_NO_FATAL_FAILURE(CreateEmpty(path));
  const uint32_t kStep = 150;
  const uint32_t kCommits = 20;
  int reports[2];
  ASSERT_EQ(pipe(reports), 0);
  std::vector<pid_t> readers;
  for (int r = 0; r < 3; r++) {
    readers.push_back(Fork([&] { return ReadUntil(path, kStep * kCommits, kStep, -1, reports[1]); }));
  }
  const pid_t writer = Fork([&] {
    kv_index* index = OpenAs(path, false);
    if (index == nullptr) return 2;
    for (uint32_t c = 0; c < kCommits; c++) {
      if (!InsertRun(index, c * kStep, (c + 1) * kStep)) return 3;
      if (kv_status* status = kv_flush(index)) {
        kv_status_free(status);
        return 4;
      }
    }
    return kv_close(index) == nullptr ? 0 : 5;
  });
  close(reports[1]);
  EXPECT_EQ(ExitCodeOf(writer), 0);
  for (pid_t reader : readers) EXPECT_EQ(ExitCodeOf(reader), 0) << "2 open, 3 query, 4 a torn state, 6 no end";
  const std::vector<uint64_t> counts = ReadReports(reports[0]);
  close(reports[0]);
  EXPECT_GT(std::set<uint64_t>(counts.begin(), counts.end()).size(), 2u) << "the readers saw the commits come";
}

// The writer child: commits `step` points at a time, telling the parent each commit's count before it
// begins (a flush the kill interrupts may complete) and after it is done.
int CommitUntilKilled(const std::string& path, uint32_t step, int tell) {
  kv_index* index = OpenAs(path, false);
  if (index == nullptr) return 2;
  for (uint32_t c = 0;; c++) {
    if (!InsertRun(index, c * step, (c + 1) * step)) return 3;
    const uint64_t count = (c + 1) * step;
    if (write(tell, &count, sizeof count) != sizeof count) return 4;
    if (kv_status* status = kv_flush(index)) {
      kv_status_free(status);
      return 5;
    }
  }
}

TEST_F(ReadersBesideAWriterTest, AWriterKilledInsideACommitLeavesItsReadersTheLastCommit) {
  const std::string path = PathOf("t.tree");
  const uint32_t kStep = 120;
  uint32_t hot = 0;  // rounds whose kill left a journal beside the file
  const uint32_t kRounds = 6;
  for (uint32_t round = 0; round < kRounds; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::remove(path.c_str());
    ASSERT_NO_FATAL_FAILURE(CreateEmpty(path));
    int told[2], reports[2], stop[2];
    ASSERT_EQ(pipe(reports), 0);
    ASSERT_EQ(pipe(stop), 0);
    std::vector<pid_t> readers;
    for (int r = 0; r < 2; r++) {
      readers.push_back(Fork([&] { return ReadUntil(path, 0, kStep, stop[0], reports[1]); }));
    }
    ASSERT_EQ(pipe(told), 0);  // after the readers, which so do not hold it open
    const pid_t writer = Fork([&] { return CommitUntilKilled(path, kStep, told[1]); });
    close(told[1]);
    close(reports[1]);
    // Killed a little after commit 2, 3 or 4 begins: inside it, or in the inserts after it.
    std::vector<uint64_t> begun;  // the counts of every commit begun
    uint64_t count = 0;
    while (begun.size() < 2 + round % 3 && read(told[0], &count, sizeof count) == sizeof count) begun.push_back(count);
    usleep(round * 1500);
    kill(writer, SIGKILL);
    const int writerEnd = ExitCodeOf(writer);
    const std::vector<uint64_t> rest = ReadReports(told[0]);
    begun.insert(begun.end(), rest.begin(), rest.end());
    close(told[0]);
    hot += cJournalRecovery::Exists(path.c_str());
    usleep(30000);  // the readers go on beside the hot journal
    kv_index* reopened = OpenAs(path, false);  // rolls back, and the readers go on beside that too
    sState held;
    const bool queried = reopened != nullptr && QueryWhole(reopened, held);
    usleep(20000);
    EXPECT_EQ(write(stop[1], "x", 1), 1);
    for (pid_t reader : readers) EXPECT_EQ(ExitCodeOf(reader), 0) << "2 open, 3 query, 4 a torn state, 6 no end";
    close(stop[0]);
    close(stop[1]);
    const std::vector<uint64_t> counts = ReadReports(reports[0]);
    close(reports[0]);
    EXPECT_EQ(writerEnd, 100 + SIGKILL);
    ASSERT_TRUE(queried);
    ASSERT_GE(begun.size(), 2u);
    EXPECT_TRUE(held.IsPrefix());
    EXPECT_TRUE(held.count == begun.back() || held.count == begun[begun.size() - 2]) << held.count;
    for (uint64_t seen : counts) {
      EXPECT_TRUE(seen == 0 || std::find(begun.begin(), begun.end(), seen) != begun.end()) << seen;
      EXPECT_LE(seen, held.count) << "a reader saw a commit the file does not hold";
    }
    EXPECT_EQ(Take(kv_close(reopened)).mCode, KV_OK);
  }
  std::printf("kills %u, with a hot journal %u\n", kRounds, hot);
}
#endif

TEST_F(ReadersBesideAWriterTest, AReaderOnAReadOnlyCopyWithAHotJournalSeesTheLastCommitAndChangesNeither) {
#if !defined(_WIN32)
  // A writer of the f_ functions' kind, whose evictions overwrite committed slots, dies between commits.
  cCrashWriter writer(11);
  ASSERT_TRUE(writer.Create("t.tree"));
  ASSERT_TRUE(writer.InsertUpTo(300));
  ASSERT_TRUE(writer.Tree().Flush());
  ASSERT_TRUE(RunAndCrash([&] { return writer.InsertUpTo(900); }));
  writer.Tree().CloseUncommitted();
  ASSERT_TRUE(cJournalRecovery::Exists("t.tree"));
  const std::string tree = GetFile("t.tree");
  const std::string journal = GetFile(cJournalFile::NameOf("t.tree"));
  PutFile("copy.tree", tree);
  PutFile(cJournalFile::NameOf("copy.tree"), journal);
  chmod("copy.tree", 0444);
  chmod(cJournalFile::NameOf("copy.tree").c_str(), 0444);
  kv_index* reader = OpenAs("copy.tree", true);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(kv_count(reader), 300u);
  sState state;
  const uint64_t low[] = {0, 0};
  const uint64_t high[] = {0xFFFF, 0xFFFF};
  ASSERT_EQ(Take(kv_query(reader, low, high, 0, sState::Visit, &state, nullptr)).mCode, KV_OK);
  EXPECT_EQ(state.count, 300u);
  EXPECT_EQ(state.sum, 300u * 299u / 2);
  EXPECT_EQ(Take(kv_close(reader)).mCode, KV_OK);
  EXPECT_EQ(GetFile("copy.tree"), tree);
  EXPECT_EQ(GetFile(cJournalFile::NameOf("copy.tree")), journal);
  EXPECT_FALSE(cPlatformFile::Exists("copy.tree.counter"));
#endif
}

// A commit that leaves every count of the header as it was (one point out, another in) is still seen.
TEST_F(ReadersBesideAWriterTest, AReaderNoticesACommitThatLeavesTheHeaderCountsAsTheyWere) {
  kv_index *writer = nullptr, *reader = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenWriterAndReader(PathOf("t.tree"), 10, writer, reader));
  sState before;
  ASSERT_TRUE(QueryWhole(reader, before));
  EXPECT_EQ(before.sum, 45u);
  uint64_t point[2];
  RunPoint(3, point);
  uint64_t removed = 0;
  ASSERT_EQ(Take(kv_delete(writer, point, 3, &removed)).mCode, KV_OK);
  ASSERT_EQ(removed, 1u);
  ASSERT_EQ(Take(kv_insert(writer, point, 1003)).mCode, KV_OK);
  ASSERT_EQ(Take(kv_flush(writer)).mCode, KV_OK);
  sState after;
  ASSERT_TRUE(QueryWhole(reader, after));
  EXPECT_EQ(after.count, 10u);
  EXPECT_EQ(after.sum, 45u + 1000u);
  EXPECT_EQ(Take(kv_close(writer)).mCode, KV_OK);
  EXPECT_EQ(Take(kv_close(reader)).mCode, KV_OK);
}

TEST_F(ReadersBesideAWriterTest, AWriterRollsBackBesideAReaderWhichKeepsTheLastCommit) {
  const std::string path = PathOf("t.tree");
  kv_index *writer = nullptr, *reader = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenWriterAndReader(path, 100, writer, reader));
  const std::string committed = GetFile(path);
  ASSERT_TRUE(InsertRun(writer, 100, 400));
  EXPECT_EQ(GetFile(path), committed) << "the file changed outside a commit";
  EXPECT_EQ(Take(kv_rollback(writer)).mCode, KV_OK);
  EXPECT_EQ(GetFile(path), committed);
  EXPECT_EQ(kv_count(reader), 100u);
  EXPECT_EQ(Take(kv_close(reader)).mCode, KV_OK);
}

TEST_F(ReadersBesideAWriterTest, AReadersOnlyIndexKeepsWritersOutAndIsKeptOutByOne) {
  const std::string path = PathOf("t.tree");
  ASSERT_NO_FATAL_FAILURE(CreateEmpty(path));
  kv_options* options = Options(true);
  kv_options_set_readers_only(options, 1);
  kv_index* reader = nullptr;
  ASSERT_EQ(Take(kv_open(path.c_str(), options, &reader)).mCode, KV_OK);
  EXPECT_EQ(OpenAs(path, false), nullptr);  // a writer is busy
  kv_index* another = OpenAs(path, true);   // readers beside it are not
  EXPECT_NE(another, nullptr);
  EXPECT_EQ(Take(kv_close(another)).mCode, KV_OK);
  EXPECT_EQ(Take(kv_close(reader)).mCode, KV_OK);
  kv_index* writer = OpenAs(path, false);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(Take(kv_open(path.c_str(), options, &reader)).mCode, KV_BUSY);
  EXPECT_EQ(Take(kv_close(writer)).mCode, KV_OK);
  kv_options_free(options);
}

// A rebuild replaces the file: a reader beside it would go on reading the old one, so it keeps readers out.
TEST_F(ReadersBesideAWriterTest, ARebuildIsBusyWhileAReaderHoldsTheFile) {
  const std::string path = PathOf("t.tree");
  ASSERT_NO_FATAL_FAILURE(CreateEmpty(path));
  kv_index* reader = OpenAs(path, true);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(Take(kv_rebuild(path.c_str(), nullptr, nullptr)).mCode, KV_BUSY);
  EXPECT_EQ(Take(kv_close(reader)).mCode, KV_OK);
  EXPECT_EQ(Take(kv_rebuild(path.c_str(), nullptr, nullptr)).mCode, KV_OK);
}

// A visitor that holds its query open until it is let go.
struct cHeldQuery {
  std::atomic<bool> mInside{false};
  std::atomic<bool> mLetGo{false};
  static int Visit(void* context, const uint64_t*, int32_t) {
    cHeldQuery& self = *static_cast<cHeldQuery*>(context);
    self.mInside = true;
    while (!self.mLetGo) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
  }
};

TEST_F(ReadersBesideAWriterTest, ACommitWaitsForTheQueriesUnderWayAndIsBusyPastTheTimeout) {
  kv_index *writer = nullptr, *reader = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenWriterAndReader(PathOf("t.tree"), 20, writer, reader, 50));
  cHeldQuery held;
  std::thread query([&] {
    const uint64_t low[] = {0, 0};
    const uint64_t high[] = {0xFFFF, 0xFFFF};
    kv_status_free(kv_query(reader, low, high, 0, cHeldQuery::Visit, &held, nullptr));
  });
  while (!held.mInside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(InsertRun(writer, 20, 30));
  const cTakenStatus busy = Take(kv_flush(writer));
  EXPECT_EQ(busy.mCode, KV_BUSY) << busy.mMessage;
  EXPECT_NE(busy.mMessage.find("the changes wait for the next commit"), std::string::npos) << busy.mMessage;
  held.mLetGo = true;
  query.join();
  EXPECT_EQ(Take(kv_flush(writer)).mCode, KV_OK);  // the refused commit lost nothing
  EXPECT_EQ(kv_count(reader), 30u);
  EXPECT_EQ(Take(kv_close(writer)).mCode, KV_OK);
  EXPECT_EQ(Take(kv_close(reader)).mCode, KV_OK);
}

// A writer thread commits in a loop while reader threads query one read-only index (under ThreadSanitizer
// in CI): each answer is a whole commit, and each batch one commit.
TEST_F(ReadersBesideAWriterTest, SeveralThreadsReadWholeCommitsBesideAWriterThread) {
  const std::string path = PathOf("t.tree");
  ASSERT_NO_FATAL_FAILURE(CreateEmpty(path));
  const uint32_t kStep = 100;
  const uint32_t kCommits = 12;
  kv_index* writer = OpenAs(path, false);
  kv_index* reader = OpenAs(path, true);
  ASSERT_NE(writer, nullptr);
  ASSERT_NE(reader, nullptr);
  std::atomic<bool> done{false};
  std::atomic<uint32_t> torn{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; t++) {
    threads.emplace_back([&] {
      while (!done) {
        sState state;
        if (!QueryWhole(reader, state)) failed++;
        if (!state.IsPrefix() || state.count % kStep != 0) torn++;
      }
    });
  }
  // A batch, which spreads its boxes over trees on several threads, answers every box from one commit.
  threads.emplace_back([&] {
    const size_t kBoxes = 64;
    const std::vector<uint64_t> lows(2 * kBoxes, 0), highs(2 * kBoxes, 0xFFFF);
    while (!done) {
      kv_results* results = nullptr;
      if (kv_status* status = kv_query_batch(reader, kBoxes, lows.data(), highs.data(), 0, &results)) {
        kv_status_free(status);
        failed++;
      }
      if (results == nullptr) continue;
      const uint64_t* offsets = kv_results_offsets(results);
      const int32_t* values = kv_results_values(results);
      for (size_t b = 0; b < kBoxes; b++) {
        sState state;
        for (uint64_t r = offsets[b]; r < offsets[b + 1]; r++) sState::Visit(&state, nullptr, values[r]);
        if (!state.IsPrefix() || state.count % kStep != 0 || state.count != offsets[1] - offsets[0]) torn++;
      }
      kv_results_free(results);
    }
  });
  for (uint32_t c = 0; c < kCommits; c++) {
    ASSERT_TRUE(InsertRun(writer, c * kStep, (c + 1) * kStep));
    ASSERT_EQ(Take(kv_flush(writer)).mCode, KV_OK);
  }
  done = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0u);
  EXPECT_EQ(failed.load(), 0u);
  sState last;
  ASSERT_TRUE(QueryWhole(reader, last));
  EXPECT_EQ(last.count, kStep * kCommits);
  EXPECT_EQ(Take(kv_close(writer)).mCode, KV_OK);
  EXPECT_EQ(Take(kv_close(reader)).mCode, KV_OK);
}

// What a reader that queried once and then sits idle lets a writer do: no lease lets it in at once; a
// short one lets it in once the lease ends, with no query to end it; a long one keeps it busy, and the
// reader's queries under the lease see the commit they began with, until the reader closes.
struct sIdleCase {
  uint32_t lease;        // microseconds
  uint32_t busyTimeout;  // the writer's, milliseconds
  kv_code flush;
};
const sIdleCase kIdleCases[] = {
    {0, 0, KV_OK},
    {20000, 5000, KV_OK},
    {600000000, 20, KV_BUSY},
};

TEST_F(ReadersBesideAWriterTest, AnIdleReaderHoldsAWriterOffForItsLeaseAtMost) {
  for (const sIdleCase& c : kIdleCases) {
    SCOPED_TRACE("lease " + std::to_string(c.lease) + " us");
    const std::string path = PathOf("t" + std::to_string(c.lease) + ".tree");
    ASSERT_NO_FATAL_FAILURE(CreateEmpty(path));
    kv_index* writer = OpenAs(path, false, c.busyTimeout);
    kv_index* reader = OpenLeased(path, c.lease);
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(reader, nullptr);
    sState before;
    ASSERT_TRUE(QueryWhole(reader, before));
    ASSERT_TRUE(InsertRun(writer, 0, 10));
    EXPECT_EQ(Take(kv_flush(writer)).mCode, c.flush);
    sState after;
    ASSERT_TRUE(QueryWhole(reader, after));
    EXPECT_EQ(after.count, c.flush == KV_OK ? 10u : 0u);
    EXPECT_EQ(Take(kv_close(reader)).mCode, KV_OK);
    EXPECT_EQ(Take(kv_flush(writer)).mCode, KV_OK);
    EXPECT_EQ(Take(kv_close(writer)).mCode, KV_OK);
  }
}

// Counts and sums a whole-space query, as sState does, and holds the query for `mPause` at its first point,
// so that the reader threads' queries overlap and the lease always has a query inside.
struct cSlowState : sState {
  std::chrono::microseconds mPause{0};
  static int Visit(void* context, const uint64_t* point, int32_t value) {
    cSlowState& self = *static_cast<cSlowState*>(context);
    std::this_thread::sleep_for(self.mPause);
    self.mPause = self.mPause.zero();
    return sState::Visit(context, point, value);
  }
};

// Reader threads that keep a query inside the lease at every moment renew it only while no writer waits:
// a commit gets in, each time, and every answer is a whole commit.
TEST_F(ReadersBesideAWriterTest, ReaderThreadsLoopingQueriesUnderALeaseNeverStarveAWaitingWriter) {
  const std::string path = PathOf("t.tree");
  ASSERT_NO_FATAL_FAILURE(CreateEmpty(path));
  const uint32_t kStep = 50;
  const uint32_t kCommits = 6;
  kv_index* writer = OpenAs(path, false, 10000);
  kv_index* reader = OpenLeased(path, 2000);
  ASSERT_NE(writer, nullptr);
  ASSERT_NE(reader, nullptr);
  std::atomic<bool> done{false};
  std::atomic<uint32_t> torn{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      const uint64_t low[] = {0, 0};
      const uint64_t high[] = {0xFFFF, 0xFFFF};
      std::mt19937 random(t);  // pauses of their own, so that the threads never leave together
      while (!done) {
        cSlowState state;
        state.mPause = std::chrono::microseconds(100 + random() % 400);
        if (kv_status* status = kv_query(reader, low, high, 0, cSlowState::Visit, &state, nullptr)) {
          kv_status_free(status);
          failed++;
        }
        if (!state.IsPrefix() || state.count % kStep != 0) torn++;
      }
    });
  }
  for (uint32_t c = 0; c < kCommits; c++) {
    ASSERT_TRUE(InsertRun(writer, c * kStep, (c + 1) * kStep));
    const cTakenStatus flushed = Take(kv_flush(writer));
    EXPECT_EQ(flushed.mCode, KV_OK) << "commit " << c << ": " << flushed.mMessage;
    if (flushed.mCode != KV_OK) break;
  }
  done = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0u);
  EXPECT_EQ(failed.load(), 0u);
  EXPECT_EQ(kv_count(reader), kStep * kCommits);
  EXPECT_EQ(Take(kv_close(writer)).mCode, KV_OK);
  EXPECT_EQ(Take(kv_close(reader)).mCode, KV_OK);
}

}  // namespace
