// Batches of a read-only index spread over threads: every results array, and the status with its damage,
// is what the calling thread alone gives, for box and nearest-neighbour batches in both point forms, also
// while several host threads spread batches on one index at once.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "TestSupport.h"
#include "api/IndexTestSupport.h"

namespace {

const uint32_t kBits[] = {20, 12, 9};
const uint32_t kDimension = 3;
const size_t kQueries = 400;  // many blocks for four threads

// A batch's answer to compare: the status, then every array of the results object as bytes.
struct cAnswer {
  kv_code mCode;
  std::string mMessage;
  std::vector<uint8_t> mArrays;

  bool operator==(const cAnswer& other) const {
    return mCode == other.mCode && mMessage == other.mMessage && mArrays == other.mArrays;
  }
};

template <class T>
void Put(std::vector<uint8_t>& bytes, const T* items, size_t count) {
  if (items == nullptr) return;
  const uint8_t* first = reinterpret_cast<const uint8_t*>(items);
  bytes.insert(bytes.end(), first, first + count * sizeof(T));
}

cAnswer Taken(kv_status* status, kv_results* results, uint32_t pointBytes) {
  const cTakenStatus taken = Take(status);
  cAnswer answer{taken.mCode, taken.mMessage, {}};
  if (results == nullptr) return answer;
  const uint64_t count = kv_results_count(results);
  Put(answer.mArrays, kv_results_offsets(results), kv_results_box_count(results) + 1);
  Put(answer.mArrays, kv_results_values(results), count);
  Put(answer.mArrays, kv_results_points(results), count * kDimension);
  Put(answer.mArrays, kv_results_point_bytes(results), count * pointBytes);
  Put(answer.mArrays, kv_results_distances(results), count * kv_results_distance_bytes(results));
  kv_results_free(results);
  return answer;
}

// The batches asked of every index: the same words and, for the byte form, the same points as bytes.
class cBatches {
 public:
  cBatches() {
    std::mt19937_64 random(41);
    for (size_t q = 0; q < kQueries; q++) {
      for (uint32_t d = 0; d < kDimension; d++) {
        const uint64_t top = (1ull << kBits[d]) - 1;
        const uint64_t low = random() % (top + 1);
        mLows.push_back(low);
        mHighs.push_back(std::min(top, low + random() % (top / 3)));
      }
    }
  }

  // Box batches (with no limit, and with 3 results a box at most) and nearest batches (7 with ties, and all
  // within a distance), in the word and the byte form; with `oneByOne` each box and point asked alone and
  // their answers put together as a batch's would be, with the status of the first that failed.
  std::vector<cAnswer> Ask(kv_index* index, bool oneByOne = false) const {
    const uint32_t pointBytes = kv_point_bytes(index);
    std::vector<cAnswer> answers;
    for (bool words : {true, false}) {
      const std::vector<uint8_t> lows = Bytes(mLows), highs = Bytes(mHighs);
      for (uint64_t limit : {0, 3}) {
        kv_results* results = nullptr;
        if (oneByOne) {
          answers.push_back(BoxesAlone(index, words, lows, highs, limit));
          continue;
        }
        kv_status* status = words ? kv_query_batch(index, kQueries, mLows.data(), mHighs.data(), limit, &results)
                                  : kv_query_batch_bytes(index, kQueries, lows.data(), highs.data(), limit, &results);
        answers.push_back(Taken(status, results, pointBytes));
      }
      kv_nearest_options* options = kv_nearest_options_new();
      for (bool all : {false, true}) {
        kv_nearest_options_set_count(options, all ? KV_ALL : 7);
        kv_nearest_options_set_ties(options, all ? 0 : 1);
        const uint8_t reach[] = {0, 0, 0, 1};  // 2^24: a few dozen points around each
        kv_nearest_options_set_max_distance(options, all ? reach : nullptr, sizeof reach);
        if (oneByOne) {
          answers.push_back(PointsAlone(index, words, lows, options));
          continue;
        }
        kv_results* results = nullptr;
        kv_status* status = words ? kv_nearest_batch(index, kQueries, mLows.data(), options, &results)
                                  : kv_nearest_batch_bytes(index, kQueries, lows.data(), options, &results);
        answers.push_back(Taken(status, results, pointBytes));
      }
      kv_nearest_options_free(options);
    }
    return answers;
  }

 private:
  // An answer put together from single queries, as a batch's arrays lie.
  struct cAssembled {
    std::vector<uint64_t> mOffsets{0};
    std::vector<int32_t> mValues;
    std::vector<uint8_t> mPoints;  // the words' bytes, or the byte form
    std::vector<uint8_t> mDistances;
    cTakenStatus mFirstFailure{KV_OK, "OK"};

    static int Words(void* self, const uint64_t* point, int32_t value) {
      static_cast<cAssembled*>(self)->Add(reinterpret_cast<const uint8_t*>(point), kDimension * sizeof(uint64_t), value);
      return 0;
    }
    static int Bytes(void* self, const uint8_t* point, int32_t value) {
      static_cast<cAssembled*>(self)->Add(point, static_cast<cAssembled*>(self)->mPointBytes, value);
      return 0;
    }
    void Add(const uint8_t* point, size_t length, int32_t value) {
      mPoints.insert(mPoints.end(), point, point + length);
      mValues.push_back(value);
    }
    // The status of one query, which ends its box; the first failure stands for the batch, its query named.
    void EndQuery(kv_status* status, const char* kind, size_t q) {
      mOffsets.push_back(mValues.size());
      const cTakenStatus taken = Take(status);
      if (taken.mCode != KV_OK && mFirstFailure.mCode == KV_OK) {
        mFirstFailure = {taken.mCode, std::string(kind) + " " + std::to_string(q) + ": "};
      }
    }
    cAnswer Answer() const {
      cAnswer answer{mFirstFailure.mCode, mFirstFailure.mMessage, {}};
      Put(answer.mArrays, mOffsets.data(), mOffsets.size());
      Put(answer.mArrays, mValues.data(), mValues.size());
      Put(answer.mArrays, mPoints.data(), mPoints.size());
      Put(answer.mArrays, mDistances.data(), mDistances.size());
      return answer;
    }
    uint32_t mPointBytes = 0;
  };

  cAnswer BoxesAlone(kv_index* index, bool words, const std::vector<uint8_t>& lows, const std::vector<uint8_t>& highs,
                     uint64_t limit) const {
    cAssembled assembled;
    assembled.mPointBytes = kv_point_bytes(index);
    for (size_t q = 0; q < kQueries; q++) {
      const size_t at = q * assembled.mPointBytes;
      assembled.EndQuery(words ? kv_query(index, &mLows[q * kDimension], &mHighs[q * kDimension], limit,
                                          cAssembled::Words, &assembled, nullptr)
                               : kv_query_bytes(index, &lows[at], &highs[at], limit, cAssembled::Bytes, &assembled,
                                                nullptr),
                         "box", q);
    }
    return assembled.Answer();
  }

  cAnswer PointsAlone(kv_index* index, bool words, const std::vector<uint8_t>& points,
                      const kv_nearest_options* options) const {
    cAssembled assembled;
    assembled.mPointBytes = kv_point_bytes(index);
    for (size_t q = 0; q < kQueries; q++) {
      kv_results* results = nullptr;
      kv_status* status = words ? kv_nearest(index, &mLows[q * kDimension], options, &results)
                                : kv_nearest_bytes(index, &points[q * assembled.mPointBytes], options, &results);
      const uint64_t count = results == nullptr ? 0 : kv_results_count(results);
      for (uint64_t r = 0; r < count; r++) {
        if (words) {
          cAssembled::Words(&assembled, kv_results_points(results) + r * kDimension, kv_results_values(results)[r]);
        } else {
          cAssembled::Bytes(&assembled, kv_results_point_bytes(results) + r * assembled.mPointBytes,
                            kv_results_values(results)[r]);
        }
      }
      if (count > 0) {
        Put(assembled.mDistances, kv_results_distances(results), count * kv_results_distance_bytes(results));
      }
      kv_results_free(results);
      assembled.EndQuery(status, "point", q);
    }
    return assembled.Answer();
  }

  static std::vector<uint8_t> Bytes(const std::vector<uint64_t>& words) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < words.size(); i++) {
      for (uint32_t b = 0; b < (kBits[i % kDimension] + 7) / 8; b++) bytes.push_back(static_cast<uint8_t>(words[i] >> (8 * b)));
    }
    return bytes;
  }

  std::vector<uint64_t> mLows, mHighs;
};

class BatchThreadsTest : public TempDirTest {
 protected:
  // 6000 points, every fifth a copy of an earlier one, in nodes of a few entries; committed and closed.
  void SetUp() override {
    TempDirTest::SetUp();
    kv_options* options = kv_options_new();
    kv_options_set_node_size(options, 256);
    kv_index* index = nullptr;
    ASSERT_EQ(Take(kv_create(Path().c_str(), kDimension, kBits, options, &index)).mCode, KV_OK);
    kv_options_free(options);
    std::mt19937_64 random(17);
    std::vector<uint64_t> points;
    std::vector<int32_t> values;
    for (int32_t i = 0; i < 6000; i++) {
      for (uint32_t d = 0; d < kDimension; d++) {
        points.push_back(i % 5 == 4 ? points[points.size() - 3 * kDimension] : random() % (1ull << kBits[d]));
      }
      values.push_back(i);
    }
    ASSERT_EQ(Take(kv_insert_batch(index, values.size(), points.data(), values.data(), nullptr)).mCode, KV_OK);
    ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);
  }

  std::string Path() const { return PathOf("t.tree"); }

  kv_index* Open(bool readOnly, uint32_t threads) const {
    kv_options* options = kv_options_new();
    kv_options_set_read_only(options, readOnly ? 1 : 0);
    kv_options_set_batch_threads(options, threads);
    kv_index* index = nullptr;
    const cTakenStatus opened = Take(kv_open(Path().c_str(), options, &index));
    kv_options_free(options);
    EXPECT_EQ(opened.mCode, KV_OK) << opened.mMessage;
    return index;
  }

  std::vector<cAnswer> AnswersOf(bool readOnly, uint32_t threads) const {
    kv_index* index = Open(readOnly, threads);
    const std::vector<cAnswer> answers = cBatches().Ask(index);
    EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
    return answers;
  }
};

TEST_F(BatchThreadsTest, ABatchOnSeveralThreadsAnswersAsOneThreadDoes) {
  const std::vector<cAnswer> alone = AnswersOf(true, 1);
  for (const cAnswer& answer : alone) {
    ASSERT_EQ(answer.mCode, KV_OK) << answer.mMessage;
    ASSERT_GT(answer.mArrays.size(), 8 * (kQueries + 1)) << "every batch has results";
  }
  struct cOpening {
    const char* name;
    bool readOnly;
    uint32_t threads;
  };
  const cOpening openings[] = {{"four threads", true, 4}, {"the default", true, 0}, {"read-write", false, 4}};
  for (const cOpening& c : openings) {
    const std::vector<cAnswer> answers = AnswersOf(c.readOnly, c.threads);
    ASSERT_EQ(answers.size(), alone.size()) << c.name;
    for (size_t a = 0; a < alone.size(); a++) EXPECT_TRUE(answers[a] == alone[a]) << c.name << ", batch " << a;
  }
}

// A batch runs its queries in an order of its own, for the caches: each box and point still gets what it gets
// alone, in the place the caller gave it, and damage names the first query that met it in the caller's order.
TEST_F(BatchThreadsTest, EveryQueryOfABatchAnswersInItsPlaceAsItDoesAlone) {
  const auto expectAsAlone = [](const std::vector<cAnswer>& alone, kv_index* index, const char* name) {
    const std::vector<cAnswer> batches = cBatches().Ask(index);
    ASSERT_EQ(batches.size(), alone.size());
    for (size_t a = 0; a < alone.size(); a++) {
      EXPECT_EQ(batches[a].mCode, alone[a].mCode) << name << ", batch " << a << ": " << batches[a].mMessage;
      EXPECT_TRUE(batches[a].mArrays == alone[a].mArrays) << name << ", batch " << a;
      if (alone[a].mCode != KV_OK) {
        EXPECT_NE(batches[a].mMessage.find(alone[a].mMessage), std::string::npos)
            << name << ", batch " << a << ": " << batches[a].mMessage << " should name " << alone[a].mMessage;
      }
    }
  };
  // The single queries answer alike on every opening (the test above): asked once of the sound tree.
  kv_index* index = Open(true, 1);
  const std::vector<cAnswer> alone = cBatches().Ask(index, true);
  expectAsAlone(alone, index, "one thread");
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
  index = Open(true, 4);
  expectAsAlone(alone, index, "four threads");
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
  index = Open(false, 1);
  expectAsAlone(alone, index, "read-write");
  DamageNode(Path(), index, 5);
  kv_index* damaged = Open(true, 4);
  expectAsAlone(cBatches().Ask(damaged, true), damaged, "damaged, four threads");
  EXPECT_EQ(Take(kv_close(damaged)).mCode, KV_OK);
}

TEST_F(BatchThreadsTest, SeveralThreadsSpreadingBatchesOnOneIndexEachGetTheirOwnAnswers) {
  const std::vector<cAnswer> alone = AnswersOf(true, 1);
  kv_index* index = Open(true, 3);
  std::vector<std::vector<cAnswer>> answers(3);
  std::vector<std::thread> hosts;
  for (auto& mine : answers) hosts.emplace_back([&] { mine = cBatches().Ask(index); });
  for (std::thread& host : hosts) host.join();
  for (size_t h = 0; h < answers.size(); h++) {
    ASSERT_EQ(answers[h].size(), alone.size()) << "host thread " << h;
    for (size_t a = 0; a < alone.size(); a++) EXPECT_TRUE(answers[h][a] == alone[a]) << "host thread " << h << ", batch " << a;
  }
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

TEST_F(BatchThreadsTest, DamageMetOnSeveralThreadsIsReportedAsOneThreadReportsIt) {
  kv_index* index = Open(false, 1);
  DamageNode(Path(), index, 5);
  const std::vector<cAnswer> alone = AnswersOf(true, 1);
  size_t damaged = 0;
  for (const cAnswer& answer : alone) {
    if (answer.mCode == KV_OK) continue;
    damaged++;
    EXPECT_EQ(answer.mCode, KV_CORRUPTION) << answer.mMessage;
    EXPECT_NE(answer.mMessage.find("node 5: its record fails validation; the results given are incomplete"),
              std::string::npos)
        << answer.mMessage;
  }
  EXPECT_GT(damaged, 0u);
  const std::vector<cAnswer> spread = AnswersOf(true, 4);
  ASSERT_EQ(spread.size(), alone.size());
  for (size_t a = 0; a < alone.size(); a++) {
    EXPECT_TRUE(spread[a] == alone[a]) << "batch " << a << ": " << spread[a].mMessage << " against " << alone[a].mMessage;
  }
}

}  // namespace
