// The nearest-neighbour calls of the index API: batches are their single queries side by side and match
// the model in both point forms with every option; wide coordinates keep exact distances; bad options and
// points are refused before any query runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "api/IndexTestSupport.h"
#include "kelvara_index.h"
#include "kelvara_index.hpp"
#include "tree/NearestModel.h"

namespace {

using nearest_model::cModelDistance;
using nearest_model::cModelItem;

// Runs nearest-neighbour queries through the C calls and the C++ layer and compares the answers
// with a model, with fixed numbers or with each other. The main test puts the same points into an
// index and a plain list, then for each option case turns the batch's slices and the single
// answers into model items through ResultAt and hands them to ExpectSame. The wide-coordinate test
// reads raw bytes instead, since its points do not fit 64-bit words. Options and results are freed
// by hand, and each test closes its index last.
class NearestApiTest : public TempDirTest {};

// Result r of `results`, its distance read back from the bytes.
cModelItem ResultAt(const kv_results* results, uint64_t r) {
  cModelItem item;
  // Works only where points come back as words, two per result, so result 3 starts at word 6. An
  // index with wider coordinates gives a null pointer here.
  const uint64_t* words = kv_results_points(results) + 2 * r;
  item.mPoint.assign(words, words + 2);
  item.mValue = kv_results_values(results)[r];
  const uint32_t bytes = kv_results_distance_bytes(results);
  const uint8_t* distance = kv_results_distances(results) + r * bytes;
  // The distance is little-endian and each limb takes two of its bytes: 0x2C, 0x01 become 0x2C +
  // 0x01 * 256 = 300 in limb 0. The limbs are filled by OR, so they must start at zero, and the
  // bound on b / 2 keeps a distance with more bytes than the model has from writing past the last
  // limb.
  for (uint32_t b = 0; b < bytes && b / 2 < cModelDistance::LIMBS; b++) {
    item.mDistance.mLimbs[b / 2] |= static_cast<uint64_t>(distance[b]) << (8 * (b % 2));
  }
  return item;
}

// Compares position by position, so the order of the results counts as well as their content. When
// the sizes differ the ASSERT leaves only this function: the loop cannot read past the shorter
// list, and the calling test goes on.
void ExpectSame(const std::vector<cModelItem>& found, const std::vector<cModelItem>& expected, const std::string& what) {
  ASSERT_EQ(found.size(), expected.size()) << what;
  for (size_t i = 0; i < found.size(); i++) {
    EXPECT_EQ(found[i].mPoint, expected[i].mPoint) << what << ", result " << i;
    EXPECT_EQ(found[i].mValue, expected[i].mValue) << what << ", result " << i;
    EXPECT_TRUE(found[i].mDistance == expected[i].mDistance) << what << ", result " << i;
  }
}

struct OptionCase {
  const char* name;
  uint64_t count;
  kv_metric metric;
  bool ties;
  // Little-endian bytes in the metric's own unit: under the squared metric {40} is the distance of
  // an offset of (6, 2), as 36 + 4 = 40. {0} is a real limit of zero, not the same as empty.
  std::vector<uint8_t> maxDistance;  // empty: none
};

const OptionCase kOptionCases[] = {
    {"default k 1", 1, KV_SQUARED_EUCLIDEAN, false, {}},
    {"k 7 Manhattan with ties", 7, KV_MANHATTAN, true, {}},
    {"k 12 Chebyshev", 12, KV_CHEBYSHEV, false, {}},
    {"every point within 40, squared", KV_ALL, KV_SQUARED_EUCLIDEAN, false, {40}},
    {"k 3 within 300 and more bytes than needed", 3, KV_SQUARED_EUCLIDEAN, true, {0x2C, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"radius 0", KV_ALL, KV_CHEBYSHEV, false, {0}},
};

TEST_F(NearestApiTest, BatchesAreTheirSingleQueriesAndMatchTheModel) {
  const uint32_t count = 700;
  kv_index* index = SmallIndex(PathOf("small.tree"), count);
  std::vector<std::pair<nearest_model::tPoint, int32_t>> items;
  // Mirrors the points expected in SmallIndex, value i at (i % 61, i % 47). 61 and 47 share no
  // factor and 61 * 47 = 2867, so these 700 points are all distinct.
  for (uint32_t i = 0; i < count; i++) items.push_back({{i % 61, i % 47}, static_cast<int32_t>(i)});
  // Items 396, 0 and 17 lie exactly on (30, 20), (0, 0) and (17, 17), which gives the radius 0
  // case something to find. No item lies on (60, 46) or (1000, 5), and the latter is far outside
  // the data.
  const std::vector<uint64_t> points = {30, 20, 0, 0, 60, 46, 1000, 5, 17, 17};
  const size_t queries = points.size() / 2;
  for (const OptionCase& c : kOptionCases) {
    kv_nearest_options* options = kv_nearest_options_new();
    kv_nearest_options_set_count(options, c.count);
    kv_nearest_options_set_metric(options, c.metric);
    kv_nearest_options_set_ties(options, c.ties);
    if (!c.maxDistance.empty()) kv_nearest_options_set_max_distance(options, c.maxDistance.data(), c.maxDistance.size());
    kv_results* batch = nullptr;
    const cTakenStatus status = Take(kv_nearest_batch(index, queries, points.data(), options, &batch));
    ASSERT_EQ(status.mCode, KV_OK) << c.name << ": " << status.mMessage;
    ASSERT_EQ(kv_results_box_count(batch), queries);
    // Packs the limit as ResultAt packs distances. Without a limit max has no bytes set, which
    // would read as radius 0, so Select gets a null pointer in that case.
    cModelDistance max;
    for (size_t b = 0; b < c.maxDistance.size() && b / 2 < cModelDistance::LIMBS; b++) {
      max.mLimbs[b / 2] |= static_cast<uint64_t>(c.maxDistance[b]) << (8 * (b % 2));
    }
    // The cast needs both enums to number their metrics alike.
    const eDistanceMetric metric = static_cast<eDistanceMetric>(c.metric);
    for (size_t q = 0; q < queries; q++) {
      const std::string what = std::string(c.name) + ", point " + std::to_string(q);
      const nearest_model::tPoint point = {points[2 * q], points[2 * q + 1]};
      const std::vector<cModelItem> expected = nearest_model::Select(
          nearest_model::Sorted(items, metric, point), c.count, c.ties, c.maxDistance.empty() ? nullptr : &max);
      std::vector<cModelItem> batched;
      // Query q owns the results from offsets[q] up to but not including offsets[q + 1], so there
      // is one offset more than there are queries, and two equal neighbours mean an empty answer.
      for (uint64_t r = kv_results_offsets(batch)[q]; r < kv_results_offsets(batch)[q + 1]; r++) {
        batched.push_back(ResultAt(batch, r));
      }
      ExpectSame(batched, expected, what + " in the batch");
      kv_results* single = nullptr;
      ASSERT_EQ(Take(kv_nearest(index, &points[2 * q], options, &single)).mCode, KV_OK);
      std::vector<cModelItem> alone;
      for (uint64_t r = 0; r < kv_results_count(single); r++) alone.push_back(ResultAt(single, r));
      ExpectSame(alone, expected, what + " alone");
      kv_results_free(single);
    }
    kv_results_free(batch);
    kv_nearest_options_free(options);
  }
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

// Coordinates of 100 bits just above 2^99, which no double tells apart, with squared distances of 201 bits.
TEST_F(NearestApiTest, WideCoordinatesKeepExactDistancesAndTheTieRule) {
  // 100 bits take 13 bytes and 8 bits take one more, which makes the 14 bytes of a point.
  const uint32_t bits[] = {100, 8};
  kv_index* index = nullptr;
  ASSERT_EQ(Take(kv_create(PathOf("wide.tree").c_str(), 2, bits, nullptr, &index)).mCode, KV_OK);
  ASSERT_EQ(kv_point_bytes(index), 14u);
  auto point = [](uint8_t low, uint8_t y) {
    std::vector<uint8_t> bytes(14, 0);
    // Lowest byte first: byte 12 begins at bit 96, so 0x08 there sets bit 99, and y has byte 13 to
    // itself.
    bytes[0] = low;
    bytes[12] = 0x08;  // 2^99
    bytes[13] = y;
    return bytes;
  };
  // The values go in as 10, 9, 8, 7, the reverse of the order expected back, so ties returned in
  // insertion order would fail.
  const uint8_t lows[] = {0, 3, 1, 1};
  for (int32_t i = 0; i < 4; i++) {
    ASSERT_EQ(Take(kv_insert_bytes(index, point(lows[i], 0).data(), 10 - i)).mCode, KV_OK);
  }
  kv_nearest_options* options = kv_nearest_options_new();
  kv_nearest_options_set_count(options, KV_ALL);
  kv_results* results = nullptr;
  ASSERT_EQ(Take(kv_nearest_bytes(index, point(2, 0).data(), options, &results)).mCode, KV_OK);
  ASSERT_EQ(kv_results_count(results), 4u);
  // A 100-bit coordinate does not fit a 64-bit word, so only the byte form is available. A
  // distance of 201 bits needs 26 bytes, as 25 hold just 200.
  EXPECT_EQ(kv_results_points(results), nullptr);
  EXPECT_GE(kv_results_distance_bytes(results), 26u);
  // Distances 1, 1, 1, 4: the two copies of 2^99 + 1 by value, then 2^99 + 3, then 2^99.
  const uint8_t expectedLow[] = {1, 1, 3, 0};
  const int32_t expectedValues[] = {7, 8, 9, 10};
  // Measured from 2^99 + 2, so 2^99 lies 2 away and gives 4. Doubles just above 2^99 are 2^47
  // apart, so distances computed from them would all be 0.
  const uint64_t expectedDistances[] = {1, 1, 1, 4};
  for (uint64_t r = 0; r < 4; r++) {
    EXPECT_EQ(kv_results_point_bytes(results)[r * 14], expectedLow[r]) << r;
    EXPECT_EQ(kv_results_values(results)[r], expectedValues[r]) << r;
    const uint8_t* distance = kv_results_distances(results) + r * kv_results_distance_bytes(results);
    EXPECT_EQ(distance[0], expectedDistances[r]) << r;
    // The higher bytes must be zero too, or a wrong, larger distance with the right low byte would
    // pass.
    for (uint32_t b = 1; b < kv_results_distance_bytes(results); b++) EXPECT_EQ(distance[b], 0) << r;
  }
  kv_results_free(results);
  kv_nearest_options_free(options);
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

TEST_F(NearestApiTest, TheCppLayerGivesTheCResults) {
  kv_index* made = SmallIndex(PathOf("small.tree"), 300);
  // Closed first, so that the C++ layer opens the finished file and not one still held by its
  // creator.
  ASSERT_EQ(Take(kv_close(made)).mCode, KV_OK);
  kelvara::cIndex index;
  ASSERT_TRUE(kelvara::cIndex::Open(PathOf("small.tree"), kelvara::cOptions(), index).Ok());
  kelvara::cNearest nearest;
  nearest.mCount = 4;
  nearest.mMetric = KV_MANHATTAN;
  nearest.mMaxDistance = {9};
  const std::vector<uint64_t> points = {10, 10, 59, 2};
  kelvara::cResults results;
  ASSERT_TRUE(index.NearestBatch(points, nearest, results).Ok());
  kv_nearest_options* options = kv_nearest_options_new();
  kv_nearest_options_set_count(options, 4);
  kv_nearest_options_set_metric(options, KV_MANHATTAN);
  kv_nearest_options_set_max_distance(options, nearest.mMaxDistance.data(), 1);
  kv_results* direct = nullptr;
  // Runs on the handle inside the C++ object, which still owns it: only the results and options
  // made here are freed by hand.
  ASSERT_EQ(Take(kv_nearest_batch(index.Get(), 2, points.data(), options, &direct)).mCode, KV_OK);
  ASSERT_EQ(results.Count(), kv_results_count(direct));
  ASSERT_EQ(results.BoxCount(), 2u);
  // Two empty answers would agree without testing anything, as the loop below would not run.
  ASSERT_GT(results.Count(), 0u);
  for (uint64_t r = 0; r < results.Count(); r++) {
    EXPECT_EQ(results.Values()[r], kv_results_values(direct)[r]);
    // The low byte is the whole distance here, since the limit is 9.
    EXPECT_EQ(results.Distances()[r * results.DistanceBytes()], kv_results_distances(direct)[r * results.DistanceBytes()]);
  }
  kv_results_free(direct);
  kv_nearest_options_free(options);
  EXPECT_TRUE(index.Close().Ok());
}

TEST_F(NearestApiTest, BadOptionsAndPointsAreRefusedWithoutResults) {
  kv_index* index = SmallIndex(PathOf("small.tree"), 50);
  kv_nearest_options* options = kv_nearest_options_new();
  kv_results* results = nullptr;
  // Point 0 is valid and serves the single calls. Point 1 begins with 65536, which takes 17 bits,
  // and the batch must name it in its refusal.
  const uint64_t points[] = {1, 1, 1u << 16, 2};
  kv_nearest_options_set_metric(options, static_cast<kv_metric>(7));
  cTakenStatus status = Take(kv_nearest(index, points, options, &results));
  EXPECT_EQ(status.mCode, KV_INVALID_ARGUMENT);
  EXPECT_NE(status.mMessage.find("metric"), std::string::npos) << status.mMessage;
  EXPECT_EQ(results, nullptr);
  // Back to a valid metric, so that the next refusal can only come from the point.
  kv_nearest_options_set_metric(options, KV_MANHATTAN);
  status = Take(kv_nearest_batch(index, 2, points, options, &results));
  EXPECT_EQ(status.mCode, KV_INVALID_ARGUMENT);
  EXPECT_NE(status.mMessage.find("point 1"), std::string::npos) << status.mMessage;
  EXPECT_EQ(results, nullptr);
  EXPECT_EQ(Take(kv_nearest(index, points, options, nullptr)).mCode, KV_INVALID_ARGUMENT);
  EXPECT_EQ(Take(kv_nearest(nullptr, points, options, &results)).mCode, KV_INVALID_ARGUMENT);
  // k = 0 answers with no results; null options are the defaults.
  kv_nearest_options_set_count(options, 0);
  ASSERT_EQ(Take(kv_nearest(index, points, options, &results)).mCode, KV_OK);
  EXPECT_EQ(kv_results_count(results), 0u);
  // An empty answer is still an object to free, but its distance pointer is null and must not be
  // read.
  EXPECT_EQ(kv_results_distances(results), nullptr);
  kv_results_free(results);
  ASSERT_EQ(Take(kv_nearest(index, points, nullptr, &results)).mCode, KV_OK);
  EXPECT_EQ(kv_results_count(results), 1u);
  kv_results_free(results);
  kv_nearest_options_free(options);
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

}  // namespace
