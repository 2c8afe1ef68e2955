// Kills a child process that inserts points through the library and flushes at random moments, at random
// moments of its own (inside inserts, evictions and flushes alike), then checks that the reopened tree holds
// exactly the points of the last completed flush. A flush the kill interrupted may have completed or not,
// but only as a whole. KELVARA_KILL_ROUNDS sets the number of kills (bench/kill_soak.sh runs hundreds).
// POSIX only: the child is forked.
#if !defined(_WIN32)
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "CrashTestSupport.h"
#include "TestSupport.h"
#include "journal/cJournalRecovery.h"
#include "kelvara.h"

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
  for (uint32_t index = 0; index < MAX_POINTS; index++) {
    for (int32_t d = 0; d < 2; d++) {
      f_leafitem_GetTuple_GetValue_SetInt(item, d, static_cast<int32_t>(CrashCoordinate(seed, index, d)));
    }
    if (!f_tree_Insert(tree, item, static_cast<int32_t>(index))) _exit(2);
    if (index + 1 == nextFlush) {
      Send(pipe, FLUSHING, index + 1);
      if (!f_tree_Flush(tree)) _exit(2);
      Send(pipe, FLUSHED, index + 1);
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
  uint64_t pointsChecked = 0;
};

uint32_t RoundCount() {
  const char* rounds = std::getenv("KELVARA_KILL_ROUNDS");
  return rounds ? static_cast<uint32_t>(std::strtoul(rounds, nullptr, 10)) : 20;
}

using KillTest = TempDirTest;

TEST_F(KillTest, TreeHoldsExactlyTheLastCompletedFlushAfterAKill) {
  sTally tally;
  const uint32_t rounds = RoundCount();
  for (uint32_t round = 0; round < rounds; round++) {
    const uint32_t seed = 1000 + round;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::remove(TREE_FILE);
    std::mt19937 random(seed * 7919);
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipes[0]);
      InsertAndFlushUntilKilled(seed, pipes[1]);
    }
    close(pipes[1]);
    sProgress progress;
    // Every other round dies a short while after a flush begins; the others at any moment.
    const bool inFlush = round % 2 == 1;
    const uint32_t flushToKill = 1 + random() % 6;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 150000);
    bool open = true;
    while (open && progress.flushed < 0) open = ReadMessages(pipes[0], progress, std::chrono::milliseconds(100));
    while (open && (inFlush ? progress.flushesBegun <= flushToKill || progress.flushing < 0
                            : std::chrono::steady_clock::now() < deadline)) {
      open = ReadMessages(pipes[0], progress, std::chrono::microseconds(1000));
    }
    if (inFlush) usleep(random() % 3000);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "child failed";
    sMessage message;
    while (read(pipes[0], &message, sizeof message) == sizeof message) progress.Take(message);
    close(pipes[0]);
    ASSERT_GE(progress.flushed, 0) << "killed before Create completed";

    const bool hot = cJournalRecovery::Exists(TREE_FILE);
    const sTreeContent content = ReadCrashTree(TREE_FILE, round % 4 == 3, seed);
    ASSERT_TRUE(content.opened);
    ASSERT_EQ(content.problems, "");
    const int64_t held = static_cast<int64_t>(content.values.size());
    ASSERT_TRUE(held == progress.flushed || held == progress.flushing)
        << "holds " << held << " points; last flush " << progress.flushed << ", interrupted " << progress.flushing;
    ASSERT_EQ(content.values, FirstValues(static_cast<uint32_t>(held)));
    ASSERT_EQ(content.missingPoints, 0u);
    EXPECT_FALSE(cJournalRecovery::Exists(TREE_FILE));
    tally.rounds++;
    tally.killedInFlush += progress.flushing >= 0;
    tally.interruptedCompleted += progress.flushing >= 0 && held == progress.flushing;
    tally.rolledBack += hot;
    tally.pointsChecked += content.values.size();
  }
  std::printf("kills %u, inside a flush %u (of which completed %u), rolled back at reopen %u, points checked %llu\n",
              tally.rounds, tally.killedInFlush, tally.interruptedCompleted, tally.rolledBack,
              static_cast<unsigned long long>(tally.pointsChecked));
}

}  // namespace
#endif
