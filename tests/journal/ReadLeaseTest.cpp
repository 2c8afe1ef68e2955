// The read lease's waits beside a writer that holds the protocol's locks: every query keeps its own busy
// timeout, and queries that wait for those inside to drain go on once the writer has given up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "journal/cFileLocks.h"
#include "journal/cReadLease.h"
#include "platform/cSystemError.h"

namespace {

using ReadLeaseTest = TempDirTest;
using std::chrono::milliseconds;
using tClock = std::chrono::steady_clock;

TEST_F(ReadLeaseTest, QueriesOnManyThreadsGiveUpAfterTheirOwnBusyTimeoutNotOneAfterAnother) {
  PutFile("t.tree", "tree");
  cFileLocks writer;
  ASSERT_TRUE(writer.Open("t.tree", true, 0));
  ASSERT_TRUE(writer.LockExclusive());  // a commit that outlasts every reader's patience
  const uint32_t kTimeout = 300;
  const size_t kThreads = 8;
  cReadLease lease;
  ASSERT_TRUE(lease.Open("t.tree", kTimeout, std::chrono::microseconds(1000), kThreads));
  std::atomic<size_t> busy{0};
  std::vector<std::thread> threads;
  const tClock::time_point start = tClock::now();
  for (size_t t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      cSystemError::Clear();
      uint64_t counter = 0;
      if (!lease.Enter(t, counter) && cSystemError::IsHeldElsewhere(cSystemError::Last())) busy++;
    });
  }
  for (std::thread& thread : threads) thread.join();
  const auto waited = std::chrono::duration_cast<milliseconds>(tClock::now() - start).count();
  EXPECT_EQ(busy.load(), kThreads);
  // One after another they would wait kThreads timeouts; side by side about one.
  EXPECT_LT(waited, kThreads * kTimeout / 2) << "ms";
  writer.UnlockExclusive();
  uint64_t counter = 1;
  ASSERT_TRUE(lease.Enter(0, counter));
  EXPECT_EQ(counter, 0u);  // no writer of the protocol ever bumped it
  lease.Leave(0);
}

TEST_F(ReadLeaseTest, AQueryWaitingForTheQueriesInsideToDrainGoesOnOnceTheWriterGivesUp) {
  PutFile("t.tree", "tree");
  cReadLease lease;
  ASSERT_TRUE(lease.Open("t.tree", 60000, std::chrono::microseconds(1000), 2));
  uint64_t counter = 0;
  ASSERT_TRUE(lease.Enter(0, counter));  // a long query, inside until the end of the test
  std::atomic<bool> longQueryInside{true};
  cFileLocks writer;
  ASSERT_TRUE(writer.Open("t.tree", true, 200));
  std::thread commit([&] { EXPECT_FALSE(writer.LockExclusive()); });  // waits in PENDING, then gives up
  std::this_thread::sleep_for(milliseconds(20));  // the lease is over and the writer waits
  // Let the long query go after a while, so that a lease that waited for it shows as a failure, not a hang.
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    const tClock::time_point until = tClock::now() + milliseconds(5000);
    while (!done && tClock::now() < until) std::this_thread::sleep_for(milliseconds(5));
    longQueryInside = false;
    lease.Leave(0);
  });
  bool enteredBeside = false;
  if (lease.Enter(1, counter)) {
    enteredBeside = longQueryInside;
    lease.Leave(1);
  }
  done = true;
  commit.join();
  watchdog.join();
  EXPECT_TRUE(enteredBeside) << "the query waited for the long one instead of the writer";
}

}  // namespace
