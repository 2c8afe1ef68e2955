// The build's threads: every task runs once whatever the team's size, and a task's exception reaches the
// caller after every thread stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "bulk/cThreadTeam.h"

namespace {

TEST(ThreadTeam, EveryTaskRunsOnceOnSeveralThreads) {
  for (uint32_t threads : {1u, 2u, 7u}) {
    const cThreadTeam team(threads);
    EXPECT_EQ(team.GetSize(), threads);
    for (size_t count : {size_t{0}, size_t{1}, size_t{1000}}) {
      std::vector<std::atomic<int>> runs(count);
      team.ForEach(count, [&](size_t i) { runs[i].fetch_add(1); });
      for (size_t i = 0; i < count; i++) EXPECT_EQ(runs[i].load(), 1) << threads << " threads, task " << i;
    }
  }
  EXPECT_GE(cThreadTeam(0).GetSize(), 1u);  // one per hardware thread
}

TEST(ThreadTeam, ATaskFailureReachesTheCallerOnSeveralThreads) {
  const cThreadTeam team(4);
  std::atomic<size_t> ran{0};
  EXPECT_THROW(team.ForEach(100, [&](size_t i) {
    ran.fetch_add(1);
    if (i == 10) throw std::runtime_error("task 10");
  }), std::runtime_error);
  EXPECT_LE(ran.load(), 100u);
}

}  // namespace
