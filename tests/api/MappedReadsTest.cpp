// Reads of a read-only index through a view of its file: the answers, statuses and cache counts are those
// of read calls whatever the view's length, the view follows a writer's commits that grow or cut the file,
// and a view the system refuses leaves the reads to calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "api/IndexTestSupport.h"
#include "api/cIndex.h"
#include "kelvara_index.h"
#include "platform/cFaultInjector.h"
#include "platform/cFileMapping.h"

namespace {

const uint32_t kBits[] = {16, 16};
const uint64_t kWholeFile = uint64_t{1} << 40;

// A reader of `path` whose misses copy from a view of up to `mapBytes` bytes; a cache of two slots a kind,
// so that nearly every node a query reads is a miss.
kv_index* OpenReader(const std::string& path, uint64_t mapBytes, bool readersOnly, uint32_t batchThreads = 1) {
  kv_options* options = kv_options_new();
  kv_options_set_batch_threads(options, batchThreads);
  kv_options_set_read_only(options, 1);
  kv_options_set_readers_only(options, readersOnly ? 1 : 0);
  kv_options_set_cache_rows(options, 1, 1);
  kv_options_set_map_bytes(options, mapBytes);
  kv_index* index = nullptr;
  const cTakenStatus status = Take(kv_open(path.c_str(), options, &index));
  kv_options_free(options);
  EXPECT_EQ(status.mCode, KV_OK) << status.mMessage;
  return index;
}

kv_index* OpenWriter(const std::string& path) {
  kv_options* options = kv_options_new();
  kv_options_set_cache_rows(options, 2, 1);
  kv_index* index = nullptr;
  const cTakenStatus status = Take(kv_open(path.c_str(), options, &index));
  kv_options_free(options);
  EXPECT_EQ(status.mCode, KV_OK) << status.mMessage;
  return index;
}

// The length of the view the reader's next query reads through (0: none), as that query sees it.
uint64_t MappedBytes(kv_index* index) {
  uint64_t bytes = 0;
  reinterpret_cast<cIndex*>(index)->WithTree("look", [&](cRTree& tree) {
    bytes = tree.GetMappedBytes();
    return cStatus();
  });
  return bytes;
}

uint64_t FileSize(const std::string& path) { return GetFile(path).size(); }

std::string Point(const uint64_t* point, int32_t value) {
  return std::to_string(point[0]) + "," + std::to_string(point[1]) + "=" + std::to_string(value);
}

// Every answer of a fixed set of box, point and nearest queries, as text, statuses included, and the
// cache's counts of reads from the file.
std::vector<std::string> Answers(kv_index* index) {
  std::vector<std::string> answers;
  const auto status = [&](kv_status* made) {
    const cTakenStatus taken = Take(made);
    answers.push_back("status " + std::to_string(taken.mCode) + " " + taken.mMessage);
  };
  for (uint64_t corner = 0; corner < 60; corner += 7) {
    const std::vector<uint64_t> low = {corner, corner / 2}, high = {corner + 9, corner / 2 + 20};
    cCollector box{2, {}};
    status(kv_query(index, low.data(), high.data(), 0, cCollector::Visit, &box, nullptr));
    for (const tResult& r : box.mResults) answers.push_back("box " + Point(r.first.data(), r.second));
    cCollector at{2, {}};
    status(kv_find(index, low.data(), 0, cCollector::Visit, &at, nullptr));
    for (const tResult& r : at.mResults) answers.push_back("find " + Point(r.first.data(), r.second));
  }
  kv_nearest_options* nearest = kv_nearest_options_new();
  kv_nearest_options_set_count(nearest, 7);
  for (uint64_t x = 0; x < 70; x += 13) {
    const uint64_t point[] = {x, 70 - x};
    kv_results* results = nullptr;
    status(kv_nearest(index, point, nearest, &results));
    for (uint64_t r = 0; results != nullptr && r < kv_results_count(results); r++) {
      answers.push_back("nearest " + Point(kv_results_points(results) + 2 * r, kv_results_values(results)[r]));
    }
    kv_results_free(results);
  }
  kv_nearest_options_free(nearest);
  answers.push_back("inner file reads " + std::to_string(kv_cache_count(index, KV_CACHE_INNER_FILE_READS)));
  answers.push_back("leaf file reads " + std::to_string(kv_cache_count(index, KV_CACHE_LEAF_FILE_READS)));
  return answers;
}

class MappedReadsTest : public TempDirTest {
 protected:
  void TearDown() override {
    cFaultInjector::Disarm();
    TempDirTest::TearDown();
  }

  // A closed tree of `count` points at `path`, and the answers a reader without a view gets from it.
  std::vector<std::string> MakeTree(const std::string& path, uint32_t count) {
    EXPECT_EQ(Take(kv_close(SmallIndex(path, count))).mCode, KV_OK);
    kv_index* plain = OpenReader(path, 0, true);
    const std::vector<std::string> answers = Answers(plain);
    EXPECT_EQ(MappedBytes(plain), 0u);
    EXPECT_EQ(Take(kv_close(plain)).mCode, KV_OK);
    return answers;
  }
};

TEST_F(MappedReadsTest, AViewOfAnyLengthGivesTheAnswersOfReadCalls) {
  const std::string path = PathOf("t.tree");
  const std::vector<std::string> expected = MakeTree(path, 3000);
  const uint64_t size = FileSize(path);
  const uint64_t header = 2048, node = 128;
  ASSERT_GT(size, header + 40 * node);
  struct sCase {
    const char* name;
    uint64_t mapBytes, viewed;
  };
  const sCase cases[] = {
      {"within the header", 100, 100},
      {"ending inside a node", header + 20 * node + 37, header + 20 * node + 37},
      {"half the file", size / 2, size / 2},
      {"the whole file", size, size},
      {"more than the file", kWholeFile, size},
  };
  for (const sCase& c : cases) {
    for (bool readersOnly : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (readersOnly ? ", readers only" : ", beside a writer"));
      kv_index* reader = OpenReader(path, c.mapBytes, readersOnly);
      ASSERT_NE(reader, nullptr);
      const bool maps = readersOnly || !cFileMapping::BLOCKS_TRUNCATION;
      EXPECT_EQ(MappedBytes(reader), maps ? c.viewed : 0u);
      EXPECT_EQ(Answers(reader), expected);
      EXPECT_EQ(Take(kv_close(reader)).mCode, KV_OK);
    }
  }
}

// Every tree a batch spreads over makes a view of its own.
TEST_F(MappedReadsTest, ABatchOverSeveralTreesAnswersAsOneTreeWithoutAView) {
  const std::string path = PathOf("t.tree");
  MakeTree(path, 3000);
  std::vector<uint64_t> lows, highs;
  for (uint64_t b = 0; b < 400; b++) {
    lows.insert(lows.end(), {b % 57, b % 41});
    highs.insert(highs.end(), {b % 57 + 3, b % 41 + 5});
  }
  const auto batch = [&](kv_index* index) {
    kv_results* results = nullptr;
    EXPECT_EQ(Take(kv_query_batch(index, 400, lows.data(), highs.data(), 0, &results)).mCode, KV_OK);
    const uint64_t* offsets = kv_results_offsets(results);
    std::vector<std::string> answers;
    for (uint64_t r = 0; r < kv_results_count(results); r++) {
      answers.push_back(Point(kv_results_points(results) + 2 * r, kv_results_values(results)[r]));
    }
    answers.push_back(std::to_string(offsets[100]) + " " + std::to_string(offsets[400]));
    kv_results_free(results);
    return answers;
  };
  kv_index* plain = OpenReader(path, 0, false, 1);
  kv_index* mapped = OpenReader(path, kWholeFile, false, 4);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(mapped, nullptr);
  const std::vector<std::string> expected = batch(plain);
  for (int round = 0; round < 3; round++) EXPECT_EQ(batch(mapped), expected) << "round " << round;
  EXPECT_EQ(Take(kv_close(plain)).mCode, KV_OK);
  EXPECT_EQ(Take(kv_close(mapped)).mCode, KV_OK);
}

// A record damaged in the file is the same corruption through the view as through a read call.
TEST_F(MappedReadsTest, ADamagedNodeIsTheSameCorruptionThroughTheView) {
  const std::string path = PathOf("t.tree");
  kv_index* made = SmallIndex(path, 3000);
  DamageNode(path, made, 7);
  kv_index* plain = OpenReader(path, 0, true);
  const std::vector<std::string> expected = Answers(plain);
  EXPECT_EQ(Take(kv_close(plain)).mCode, KV_OK);
  bool corrupt = false;
  for (const std::string& answer : expected) corrupt |= answer.rfind("status 5 ", 0) == 0;
  ASSERT_TRUE(corrupt) << "the damage lies where no query reads";
  kv_index* mapped = OpenReader(path, kWholeFile, true);
  EXPECT_GT(MappedBytes(mapped), 0u);
  EXPECT_EQ(Answers(mapped), expected);
  EXPECT_EQ(Take(kv_close(mapped)).mCode, KV_OK);
}

TEST_F(MappedReadsTest, AViewTheSystemRefusesLeavesTheReadsToCalls) {
  const std::string path = PathOf("t.tree");
  const std::vector<std::string> expected = MakeTree(path, 3000);
  cFaultInjector::Arm(cFaultInjector::FAIL_MAP, 0, 1);
  kv_index* reader = OpenReader(path, kWholeFile, true);
  ASSERT_NE(reader, nullptr);
  EXPECT_FALSE(cFaultInjector::IsArmed()) << "no view was asked for";
  EXPECT_EQ(MappedBytes(reader), 0u);
  EXPECT_EQ(Answers(reader), expected);
  EXPECT_EQ(Take(kv_close(reader)).mCode, KV_OK);
}

// Each commit of the writer is the file of a new length: the reader's view takes it at its next query, and
// its answers are those of a reader opened after the commit without a view.
TEST_F(MappedReadsTest, AViewFollowsTheCommitsThatGrowAndCutTheFile) {
  if (cFileMapping::BLOCKS_TRUNCATION) GTEST_SKIP() << "a reader beside a writer makes no view here";
  const std::string path = PathOf("t.tree");
  MakeTree(path, 200);
  kv_index* writer = OpenWriter(path);
  kv_index* reader = OpenReader(path, kWholeFile, false);
  ASSERT_NE(writer, nullptr);
  ASSERT_NE(reader, nullptr);
  const auto afterCommit = [&](const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(Take(kv_flush(writer)).mCode, KV_OK);
    kv_index* plain = OpenReader(path, 0, false);
    const std::vector<std::string> expected = Answers(plain);
    EXPECT_EQ(Take(kv_close(plain)).mCode, KV_OK);
    EXPECT_EQ(MappedBytes(reader), FileSize(path));
    // The cache counts run on since the open; only the answers are compared.
    std::vector<std::string> answers = Answers(reader);
    answers.resize(answers.size() - 2);
    EXPECT_EQ(answers, std::vector<std::string>(expected.begin(), expected.end() - 2));
  };
  const uint64_t small = FileSize(path);
  EXPECT_EQ(MappedBytes(reader), small);
  std::vector<uint64_t> points;
  std::vector<int32_t> values;
  for (uint32_t i = 0; i < 4000; i++) {
    points.insert(points.end(), {(i * 7) % 64, (i * 11) % 64});
    values.push_back(static_cast<int32_t>(10000 + i));
  }
  ASSERT_EQ(Take(kv_insert_batch(writer, values.size(), points.data(), values.data(), nullptr)).mCode, KV_OK);
  afterCommit("grown");
  const uint64_t grown = FileSize(path);
  EXPECT_GT(grown, small);
  const uint64_t low[] = {0, 0}, high[] = {0xFFFF, 0xFFFF};
  uint64_t removed = 0;
  ASSERT_EQ(Take(kv_delete_box(writer, low, high, &removed)).mCode, KV_OK);
  afterCommit("cut");
  EXPECT_LT(FileSize(path), grown);
  EXPECT_EQ(Take(kv_close(writer)).mCode, KV_OK);
  EXPECT_EQ(Take(kv_close(reader)).mCode, KV_OK);
}

// A commit that fails after writing nodes beyond the file's end leaves the file longer, and its journal
// beside it; the next writer's open rolls it back and cuts the file to the last commit. The reader answers
// from the last commit throughout, and its view ends where the file does.
TEST_F(MappedReadsTest, AReaderKeepsTheLastCommitThroughACommitThatFailsAndIsRolledBack) {
  if (cFileMapping::BLOCKS_TRUNCATION) GTEST_SKIP() << "a reader beside a writer makes no view here";
  const std::string path = PathOf("t.tree");
  const std::vector<std::string> committed = MakeTree(path, 600);
  const uint64_t size = FileSize(path);
  kv_index* writer = OpenWriter(path);
  kv_index* reader = OpenReader(path, kWholeFile, false);
  ASSERT_NE(writer, nullptr);
  ASSERT_NE(reader, nullptr);
  // The cache counts run on since the open; only the answers are compared.
  const std::vector<std::string> expected(committed.begin(), committed.end() - 2);
  const auto answersNow = [&] {
    const std::vector<std::string> answers = Answers(reader);
    return std::vector<std::string>(answers.begin(), answers.end() - 2);
  };
  EXPECT_EQ(answersNow(), expected);
  std::vector<uint64_t> points;
  std::vector<int32_t> values;
  for (uint32_t i = 0; i < 3000; i++) {
    points.insert(points.end(), {(i * 5) % 64, (i * 3) % 64});
    values.push_back(static_cast<int32_t>(20000 + i));
  }
  ASSERT_EQ(Take(kv_insert_batch(writer, values.size(), points.data(), values.data(), nullptr)).mCode, KV_OK);
  // The journal's two syncs pass; the third, of the nodes before the header is written, fails.
  cFaultInjector::Arm(cFaultInjector::FAIL_SYNC, 2, 1);
  EXPECT_EQ(Take(kv_flush(writer)).mCode, KV_IO_ERROR);
  ASSERT_GT(FileSize(path), size) << "the failed commit wrote no node beyond the file's end";
  kv_status_free(kv_rollback(writer));  // busy beside the reader: the next writer's open rolls back
  EXPECT_EQ(answersNow(), expected) << "beside the hot journal";
  kv_index* next = OpenWriter(path);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(FileSize(path), size);
  EXPECT_EQ(answersNow(), expected) << "after the rollback";
  EXPECT_EQ(MappedBytes(reader), size);
  EXPECT_EQ(Take(kv_close(next)).mCode, KV_OK);
  EXPECT_EQ(Take(kv_close(reader)).mCode, KV_OK);
}

}  // namespace
