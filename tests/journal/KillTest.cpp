// Kills a child process that inserts points through the library (or inserts and deletes through the tree)
// and flushes at random moments, at random moments of its own (inside inserts, deletes, evictions and
// flushes alike), then checks that the reopened tree holds exactly the items of the last completed flush. A
// flush the kill interrupted may have completed or not, but only as a whole. Some rounds end the child
// between a flush's header sync and its journal's removal instead, which must leave that flush committed;
// some read the tree read-only first, which must answer alike and change neither file. KELVARA_KILL_ROUNDS
// sets the number of kills (bench/kill_soak.sh runs hundreds). POSIX only: the child is forked.
#if !defined(_WIN32)
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CrashTestSupport.h"
#include "TestSupport.h"
#include "journal/cJournalFile.h"
#include "journal/cJournalRecovery.h"
#include "kelvara.h"
#include "platform/cFaultInjector.h"
#include "tree/cRTree.h"

namespace {

const char* const TREE_FILE = "tree.kv";
const uint32_t MAX_POINTS = 200000;  // a child that gets this far closes the tree and ends
// Points between two flushes: mostly short gaps, and now and then one long enough for the evictions to fill
// the journal's hold, so that committed slots are overwritten between flushes too.
uint32_t FlushGap(std::mt19937& random) { return 1 + random() % (random() % 4 == 0 ? 4000 : 300); }

enum eMessage : uint32_t { FLUSHING, FLUSHED };
struct sMessage {
  uint32_t kind;
  uint32_t count;  // points the flush commits
};

void Send(int pipe, eMessage kind, uint32_t count) {
  const sMessage message{kind, count};
  if (write(pipe, &message, sizeof message) != sizeof message) _exit(3);
}

// In a round that stops the child: from flush gStopAtFlush on (counted from 1) every journal removal fails,
// and the child ends at the first flush that reports it, its header durable and its journal still there.
uint32_t gStopAtFlush = 0;  // 0: the child is killed instead
const int STOPPED_AFTER_THE_HEADER = 4;  // the child's exit code then

// The child's flush number `number` of the `count` items so far.
void FlushInChild(int pipe, uint32_t number, uint32_t count, cRTree& tree) {
  const bool stops = gStopAtFlush != 0 && number >= gStopAtFlush;
  Send(pipe, FLUSHING, count);
  if (stops) cFaultInjector::Arm(cFaultInjector::FAIL_REMOVE, 0, 0);
  if (!tree.Flush()) _exit(stops && tree.GetCommitOutcome() == cRTree::COMMITTED ? STOPPED_AFTER_THE_HEADER : 2);
  Send(pipe, FLUSHED, count);
}

// The child: everything through the exported functions. Create counts as the flush of 0 points.
void InsertAndFlushUntilKilled(uint32_t seed, int pipe) {
  kelvara_header* header = f_header();
  f_header_CreateSpaceDescriptor(header, 2, CRASH_BIT_SIZE);
  f_header_SetNodeItemSize(header, f_cRTreeItem_GetSize(header));
  f_header_SetLeafNodeItemSize(header, f_cRTreeLeafItem_GetSize(header));
  f_header_SetNodeSize(header, CRASH_NODE_SIZE);
  f_header_ComputeNodeCapacity(header);
  kelvara_tree* tree = f_tree(header);
  kelvara_leafitem* item = f_leafitem(header);
  Send(pipe, FLUSHING, 0);
  if (tree == nullptr || !f_tree_Create(tree, TREE_FILE, CRASH_ROWS, CRASH_NODES_PER_ROW)) _exit(2);
  Send(pipe, FLUSHED, 0);
  std::mt19937 random(seed);
  uint32_t nextFlush = FlushGap(random);
  uint32_t flushes = 0;
  for (uint32_t index = 0; index < MAX_POINTS; index++) {
    for (int32_t d = 0; d < 2; d++) {
      f_leafitem_GetTuple_GetValue_SetInt(item, d, static_cast<int32_t>(CrashCoordinate(seed, index, d)));
    }
    if (!f_tree_Insert(tree, item, static_cast<int32_t>(index))) _exit(2);
    if (index + 1 == nextFlush) {
      FlushInChild(pipe, ++flushes, index + 1, *reinterpret_cast<cRTree*>(tree));
      nextFlush += FlushGap(random);
    }
  }
  f_tree_Close(tree);
  _exit(0);
}

// What the parent learnt from the child's messages.
struct sProgress {
  int64_t flushed = -1;   // points of the last completed flush; -1 before Create completed
  int64_t flushing = -1;  // points of a flush begun but not reported complete; -1 when none
  uint32_t flushesBegun = 0;
  bool stoppedAfterTheHeader = false;  // the child ended between a header sync and a journal removal

  void Take(const sMessage& message) {
    if (message.kind == FLUSHING) {
      flushing = message.count;
      flushesBegun++;
    } else {
      flushed = message.count;
      flushing = -1;
    }
  }
};

// Reads the messages that arrive within `timeout`; false at the end of the pipe.
bool ReadMessages(int pipe, sProgress& progress, std::chrono::microseconds timeout) {
  pollfd waiting{pipe, POLLIN, 0};
  const int ready = poll(&waiting, 1, static_cast<int>(timeout.count() / 1000));
  if (ready <= 0) return true;
  sMessage message;
  const ssize_t n = read(pipe, &message, sizeof message);
  if (n != sizeof message) return false;
  progress.Take(message);
  return true;
}

// Figures of a series of kills, printed at the end.
struct sTally {
  uint32_t rounds = 0;
  uint32_t killedInFlush = 0;         // a flush was begun and not reported complete
  uint32_t interruptedCompleted = 0;  // and the tree holds its points
  uint32_t rolledBack = 0;            // a journal lay beside the file at the reopen
  uint32_t stoppedAfterTheHeader = 0;  // rounds that ended between a header sync and a journal removal
  uint64_t pointsChecked = 0;
};

uint32_t RoundCount() {
  const char* rounds = std::getenv("KELVARA_KILL_ROUNDS");
  return rounds ? static_cast<uint32_t>(std::strtoul(rounds, nullptr, 10)) : 20;
}

using KillTest = TempDirTest;

// Forks a child that runs `work(seed, pipe)` and kills it: every other round a short while after one of
// its first flushes begins, the others at any moment. Every fifth round from the third on, the child ends
// itself between the header sync and the journal removal of one of its first flushes instead. A failure
// when something else ended it.
template <class Work>
void KillChild(uint32_t round, uint32_t seed, Work work, sProgress& progress) {
  std::remove(TREE_FILE);
  std::mt19937 random(seed * 7919);
  const bool inFlush = round % 2 == 1;
  const uint32_t flushToKill = 1 + random() % 6;
  gStopAtFlush = round % 5 == 2 ? flushToKill : 0;
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  std::fflush(stdout);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipes[0]);
    work(seed, pipes[1]);
  }
  close(pipes[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 150000);
  bool open = true;
  while (open && progress.flushed < 0) open = ReadMessages(pipes[0], progress, std::chrono::milliseconds(100));
  if (gStopAtFlush != 0) {
    while (open) open = ReadMessages(pipes[0], progress, std::chrono::milliseconds(100));
  }
  while (open && (inFlush ? progress.flushesBegun <= flushToKill || progress.flushing < 0
                          : std::chrono::steady_clock::now() < deadline)) {
    open = ReadMessages(pipes[0], progress, std::chrono::microseconds(1000));
  }
  if (inFlush && gStopAtFlush == 0) usleep(random() % 3000);
  if (gStopAtFlush == 0) kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  progress.stoppedAfterTheHeader = WIFEXITED(status) && WEXITSTATUS(status) == STOPPED_AFTER_THE_HEADER;
  ASSERT_TRUE(gStopAtFlush != 0 ? progress.stoppedAfterTheHeader
                                : WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
      << "child failed";
  sMessage message;
  while (read(pipes[0], &message, sizeof message) == sizeof message) progress.Take(message);
  close(pipes[0]);
  ASSERT_GE(progress.flushed, 0) << "killed before Create completed";
}

// The tree as the reopen after a kill finds it, the journal gone. Every fourth round it is read read-only
// first, which must answer alike and leave the file and its journal byte for byte as they were.
sTreeContent Reopen(uint32_t round, uint32_t seed) {
  if (round % 4 != 3) return ReadCrashTree(TREE_FILE, false, seed);
  const std::string journal = cJournalFile::NameOf(TREE_FILE);
  const std::string treeBytes = GetFile(TREE_FILE);
  const std::string journalBytes = GetFile(journal);
  const sTreeContent readOnly = ReadCrashTree(TREE_FILE, true, seed);
  EXPECT_EQ(GetFile(TREE_FILE), treeBytes) << "a read-only open wrote the file";
  EXPECT_EQ(GetFile(journal), journalBytes) << "a read-only open changed the journal";
  const sTreeContent readWrite = ReadCrashTree(TREE_FILE, false, seed);
  EXPECT_EQ(readOnly.values, readWrite.values) << "read-only and read-write opens answer differently";
  return readWrite;
}

TEST_F(KillTest, TreeHoldsExactlyTheLastCompletedFlushAfterAKill) {
  sTally tally;
  const uint32_t rounds = RoundCount();
  for (uint32_t round = 0; round < rounds; round++) {
    const uint32_t seed = 1000 + round;
    SCOPED_TRACE("seed " + std::to_string(seed));
    sProgress progress;
    ASSERT_NO_FATAL_FAILURE(KillChild(round, seed, InsertAndFlushUntilKilled, progress));

    const bool hot = cJournalRecovery::Exists(TREE_FILE);
    const sTreeContent content = Reopen(round, seed);
    ASSERT_TRUE(content.opened);
    ASSERT_EQ(content.problems, "");
    const int64_t held = static_cast<int64_t>(content.values.size());
    ASSERT_TRUE(held == progress.flushed || held == progress.flushing)
        << "holds " << held << " points; last flush " << progress.flushed << ", interrupted " << progress.flushing;
    if (progress.stoppedAfterTheHeader) {
      ASSERT_TRUE(hot && held == progress.flushing) << "the durable header's flush";
    }
    ASSERT_EQ(content.values, FirstValues(static_cast<uint32_t>(held)));
    ASSERT_EQ(content.missingPoints, 0u);
    EXPECT_FALSE(cJournalRecovery::Exists(TREE_FILE));
    tally.rounds++;
    tally.killedInFlush += progress.flushing >= 0;
    tally.interruptedCompleted += progress.flushing >= 0 && held == progress.flushing;
    tally.rolledBack += hot && !progress.stoppedAfterTheHeader;
    tally.stoppedAfterTheHeader += progress.stoppedAfterTheHeader;
    tally.pointsChecked += content.values.size();
  }
  std::printf(
      "kills %u, inside a flush %u (of which completed %u), rolled back at reopen %u, ended after a header's sync "
      "%u, points checked %llu\n",
      tally.rounds, tally.killedInFlush, tally.interruptedCompleted, tally.rolledBack, tally.stoppedAfterTheHeader,
      static_cast<unsigned long long>(tally.pointsChecked));
}

// The steps of a run of inserts and deletes, the same in the child that takes them and in the parent that
// replays them: step by step an insert of the run's next point (its value is its index), a delete of a
// held item by its point and value, or a delete of every held item in a box, now and then a wide one.
class cMixedRun {
 public:
  enum eKind { INSERT, DELETE, DELETE_BOX };
  struct sStep {
    eKind kind;
    uint32_t index;    // of the point inserted or deleted
    uint32_t low[2];   // the box of a box delete
    uint32_t high[2];
    uint64_t removed;  // items a delete removes
  };

  explicit cMixedRun(uint32_t seed) : mSeed(seed), mRandom(seed * 31) {}

  sStep Next() {
    sStep step{};
    const uint32_t kind = mRandom() % 10;
    if (mHeld.size() < 40 || kind < 6) {
      step.kind = INSERT;
      step.index = mNextIndex++;
      mHeld.push_back(step.index);
    } else if (kind < 9) {
      step.kind = DELETE;
      const size_t at = mRandom() % mHeld.size();
      step.index = mHeld[at];
      mHeld[at] = mHeld.back();
      mHeld.pop_back();
      step.removed = 1;
    } else {
      step.kind = DELETE_BOX;
      const uint32_t centre = mHeld[mRandom() % mHeld.size()];
      const uint32_t radius = (mRandom() % 25 == 0 ? 1u << 14 : 1u << 11);
      for (uint32_t d = 0; d < 2; d++) {
        const uint32_t c = CrashCoordinate(mSeed, centre, d);
        step.low[d] = c > radius ? c - radius : 0;
        step.high[d] = std::min(c + radius, (1u << CRASH_BIT_SIZE) - 1);
      }
      for (size_t at = 0; at < mHeld.size();) {
        if (Inside(mHeld[at], step)) {
          mHeld[at] = mHeld.back();
          mHeld.pop_back();
          step.removed++;
        } else {
          at++;
        }
      }
    }
    return step;
  }

  std::vector<int32_t> Held() const {
    std::vector<int32_t> values(mHeld.begin(), mHeld.end());
    std::sort(values.begin(), values.end());
    return values;
  }

 private:
  bool Inside(uint32_t index, const sStep& step) const {
    for (uint32_t d = 0; d < 2; d++) {
      const uint32_t c = CrashCoordinate(mSeed, index, d);
      if (c < step.low[d] || c > step.high[d]) return false;
    }
    return true;
  }

  uint32_t mSeed;
  std::mt19937 mRandom;
  uint32_t mNextIndex = 0;
  std::vector<uint32_t> mHeld;
};

const uint32_t MAX_STEPS = 60000;

// The child of the mixed run: the tree itself, since the exports cannot delete. Create counts as the flush
// of step 0; a message's count is the steps taken.
void MixAndFlushUntilKilled(uint32_t seed, int pipe) {
  cRTreeHeader header;
  SizeCrashHeader(header);
  std::unique_ptr<cRTree> tree(cRTree::Build(header));
  Send(pipe, FLUSHING, 0);
  if (!tree || !tree->Create(TREE_FILE, CRASH_ROWS, CRASH_NODES_PER_ROW)) _exit(2);
  Send(pipe, FLUSHED, 0);
  cRTreeLeafItem item(tree->GetHeader());
  cRTreeLeafItem high(tree->GetHeader());
  cMixedRun run(seed);
  std::mt19937 random(seed);
  uint32_t nextFlush = FlushGap(random);
  uint32_t flushes = 0;
  for (uint32_t steps = 1; steps <= MAX_STEPS; steps++) {
    const cMixedRun::sStep step = run.Next();
    uint64_t removed = 0;
    bool done = true;
    if (step.kind == cMixedRun::DELETE_BOX) {
      for (uint32_t d = 0; d < 2; d++) {
        item.GetTuple().GetValue(d).SetInt(step.low[d]);
        high.GetTuple().GetValue(d).SetInt(step.high[d]);
      }
      done = tree->DeleteBox(item.GetTuple(), high.GetTuple(), removed) && removed == step.removed;
    } else {
      SetCrashPoint(item, seed, step.index);
      done = step.kind == cMixedRun::INSERT ? tree->Insert(item)
                                            : tree->Delete(item.GetTuple(), item.mData, removed) && removed == 1;
    }
    if (!done) _exit(2);
    if (steps == nextFlush) {
      FlushInChild(pipe, ++flushes, steps, *tree);
      nextFlush += FlushGap(random);
    }
  }
  tree->Close();
  _exit(0);
}

std::vector<int32_t> HeldAfter(uint32_t seed, int64_t steps) {
  cMixedRun run(seed);
  for (int64_t i = 0; i < steps; i++) run.Next();
  return run.Held();
}

TEST_F(KillTest, TreeHoldsExactlyTheLastCompletedFlushOfInsertsAndDeletesAfterAKill) {
  const uint32_t rounds = RoundCount();
  uint32_t rolledBack = 0;
  uint64_t stepsChecked = 0;
  for (uint32_t round = 0; round < rounds; round++) {
    const uint32_t seed = 5000 + round;
    SCOPED_TRACE("seed " + std::to_string(seed));
    sProgress progress;
    ASSERT_NO_FATAL_FAILURE(KillChild(round, seed, MixAndFlushUntilKilled, progress));
    const bool hot = cJournalRecovery::Exists(TREE_FILE);
    rolledBack += hot;
    const sTreeContent content = Reopen(round, seed);
    ASSERT_TRUE(content.opened);
    ASSERT_EQ(content.problems, "");
    const bool atFlush = content.values == HeldAfter(seed, progress.flushed);
    ASSERT_TRUE(atFlush || (progress.flushing >= 0 && content.values == HeldAfter(seed, progress.flushing)))
        << "holds " << content.values.size() << " items; last flush after step " << progress.flushed
        << ", interrupted after " << progress.flushing;
    if (progress.stoppedAfterTheHeader) {
      ASSERT_TRUE(hot && content.values == HeldAfter(seed, progress.flushing)) << "the durable header's flush";
    }
    EXPECT_FALSE(cJournalRecovery::Exists(TREE_FILE));
    stepsChecked += static_cast<uint64_t>(atFlush ? progress.flushed : progress.flushing);
  }
  std::printf("kills %u, rolled back at reopen %u, steps checked %llu\n", rounds, rolledBack,
              static_cast<unsigned long long>(stepsChecked));
}

}  // namespace
#endif
