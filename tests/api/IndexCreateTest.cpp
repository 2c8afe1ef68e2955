// A create without the overwrite option makes its file in the same step that finds none there: of two
// creates at once one fails with a status that names the existing file, and neither truncates the other's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "api/IndexTestSupport.h"
#include "kelvara_index.h"

namespace {

using IndexCreateTest = TempDirTest;

// Two dimensions of 16 bits each, so a coordinate runs from 0 to 65535; the 2 passed to kv_create
// beside it must stay the length of this array.
const uint32_t kPlane[] = {16, 16};

TEST_F(IndexCreateTest, OfTwoCreatesAtOnceOneFailsAndTheOtherKeepsItsFile) {
  const std::string path = PathOf("t.tree");
  for (int round = 0; round < 12; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The previous round's file has to go first, or both creates would find it and both would
    // fail.
    std::remove(path.c_str());
    std::atomic<int> ready{0};
    kv_index* made[2] = {nullptr, nullptr};
    cTakenStatus status[2];
    // Each thread writes only the slots of its own k in made and status, so they need no lock, and
    // the joins below make both slots visible to the test.
    auto create = [&](int k) {
      ready++;
      // A spin barrier: neither thread calls kv_create before both have counted themselves in.
      // Without it the first could finish before the second starts, and the round would only show
      // two creates in turn.
      while (ready.load() < 2) {
      }
      status[k] = Take(kv_create(path.c_str(), 2, kPlane, nullptr, &made[k]));
    };
    std::thread first(create, 0);
    std::thread second(create, 1);
    first.join();
    second.join();
    // The inequality of two booleans is an exclusive or: two successes end the test just as two
    // failures do.
    ASSERT_NE(status[0].mCode == KV_OK, status[1].mCode == KV_OK) << status[0].mMessage << " / " << status[1].mMessage;
    const int winner = status[0].mCode == KV_OK ? 0 : 1;
    const cTakenStatus& lost = status[1 - winner];
    EXPECT_EQ(lost.mCode, KV_INVALID_ARGUMENT);
    EXPECT_EQ(lost.mMessage, path + ": the file exists (the overwrite option replaces it)");
    EXPECT_EQ(made[1 - winner], nullptr);
    const uint64_t point[] = {7, 9};
    // The insert, commit and reopen come after the loser's attempt, so a truncation by the loser
    // would show as a failed open or a missing item.
    ASSERT_EQ(Take(kv_insert(made[winner], point, 5)).mCode, KV_OK);
    ASSERT_EQ(Take(kv_close(made[winner])).mCode, KV_OK);
    kv_index* index = nullptr;
    ASSERT_EQ(Take(kv_open(path.c_str(), nullptr, &index)).mCode, KV_OK);
    EXPECT_EQ(QueryAll(index, {7, 9}, {7, 9}), (std::vector<tResult>{{{7, 9}, 5}}));
    ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);
  }
}

TEST_F(IndexCreateTest, ACreateOverAClosedFileWithoutTheOverwriteOptionLeavesItWhole) {
  const std::string path = PathOf("t.tree");
  // The content is no tree, so the refusal has to come from the file being there and not from what
  // it holds.
  PutFile(path, "not a tree, and not to be lost");
  kv_index* index = nullptr;
  const cTakenStatus refused = Take(kv_create(path.c_str(), 2, kPlane, nullptr, &index));
  EXPECT_EQ(refused.mCode, KV_INVALID_ARGUMENT);
  EXPECT_EQ(refused.mMessage, path + ": the file exists (the overwrite option replaces it)");
  EXPECT_EQ(index, nullptr);
  EXPECT_EQ(GetFile(path), "not a tree, and not to be lost");
}

}  // namespace
