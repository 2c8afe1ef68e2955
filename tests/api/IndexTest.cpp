// The index API's answers: exact points of any width, the f_ functions' files and result order, batches,
// limits, early stops, several threads on one index, and the C++ layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <thread>

#include "HostSupport.h"
#include "TestSupport.h"
#include "api/IndexTestSupport.h"
#include "kelvara.h"
#include "kelvara_index.hpp"

namespace {

class IndexTest : public TempDirTest {};

// One space under test: `name` goes into the failure messages, and `bits` holds one width per
// dimension, so its size is the dimension passed to kv_create.
struct SpaceCase {
  const char* name;
  std::vector<uint32_t> bits;
};

// The widths lie below, at and above 64 bits. Those of 1, 65 and 100 bits are no multiple of 8 and
// leave the last byte of a coordinate partly used.
const SpaceCase kWideSpaces[] = {
    {"3-D with a 40-bit dimension", {40, 32, 8}},
    {"a plane of 64-bit coordinates", {64, 64}},
    {"a line of 100-bit coordinates", {100}},
    {"1024, 1 and 65 bits", {1024, 1, 65}},
};

// A point of the space in the byte form: random bytes cut to each width, or every bit set.
std::vector<uint8_t> RandomPoint(const std::vector<uint32_t>& bits, std::mt19937_64& random, bool allOnes) {
  std::vector<uint8_t> point;
  for (uint32_t width : bits) {
    // Rounded up to whole bytes: 1 bit takes 1 byte, 65 bits take 9 and 100 bits take 13.
    const uint32_t bytes = (width + 7) / 8;
    for (uint32_t b = 0; b < bytes; b++) {
      uint8_t byte = allOnes ? 0xFF : static_cast<uint8_t>(random());
      // The last byte holds the most significant bits, so the spare ones are cleared there: width
      // 100 leaves 4 bits and the mask 0x0F. A multiple of 8 must skip this, since its mask would
      // be 0 and wipe the byte.
      if (b == bytes - 1 && width % 8 != 0) byte &= static_cast<uint8_t>((1u << (width % 8)) - 1);
      point.push_back(byte);
    }
  }
  return point;
}

// Pairs compare by bytes first and by value second, which gives one definite sorted order for
// comparing result lists even if points repeat.
typedef std::pair<std::vector<uint8_t>, int32_t> tByteResult;

// The callback gets a bare pointer without a length, so the context carries the point's byte count
// in front of the results. The bytes are copied, and returning 0 lets the query go on.
int CollectBytes(void* context, const uint8_t* point, int32_t value) {
  auto& found = *static_cast<std::pair<uint32_t, std::vector<tByteResult>>*>(context);
  found.second.emplace_back(std::vector<uint8_t>(point, point + found.first), value);
  return 0;
}

// Queries from the all-zero corner to the corner with every bit set, with limit 0 for no limit.
// Sorting makes the answer independent of the order in which the tree yields it. The generator is
// never drawn from, because all-ones points need no random bytes.
std::vector<tByteResult> EverythingInBytes(kv_index* index, const std::vector<uint32_t>& bits) {
  std::mt19937_64 unused;
  const std::vector<uint8_t> low(kv_point_bytes(index), 0), high = RandomPoint(bits, unused, true);
  std::pair<uint32_t, std::vector<tByteResult>> found{kv_point_bytes(index), {}};
  const cTakenStatus status = Take(kv_query_bytes(index, low.data(), high.data(), 0, CollectBytes, &found, nullptr));
  EXPECT_EQ(status.mCode, KV_OK) << status.mMessage;
  std::sort(found.second.begin(), found.second.end());
  return found.second;
}

// Each space is filled, read back, closed and reopened read-only, and must give the same 400 pairs
// through the single byte query, the byte batch and, where coordinates fit a word, the word query.
TEST_F(IndexTest, PointsOfAnyWidthComeBackExactlyAndTheFileKnowsItsSpace) {
  for (const SpaceCase& c : kWideSpaces) {
    std::mt19937_64 random(7);
    std::vector<tByteResult> stored;
    // The case's position in the array, 0 to 3, names its file, so the spaces don't share one.
    const std::string path = PathOf(std::to_string(&c - kWideSpaces) + ".tree");
    kv_index* index = nullptr;
    ASSERT_EQ(Take(kv_create(path.c_str(), static_cast<uint32_t>(c.bits.size()), c.bits.data(), nullptr, &index)).mCode,
              KV_OK) << c.name;
    for (int32_t i = 0; i < 400; i++) {
      // The first point has every bit set, so it sits on the upper corner of the space and shows
      // that a box includes its high bound. The values are the distinct i, so no two stored pairs
      // are equal.
      stored.emplace_back(RandomPoint(c.bits, random, i == 0), i);
      const cTakenStatus inserted = Take(kv_insert_bytes(index, stored.back().first.data(), i));
      ASSERT_EQ(inserted.mCode, KV_OK) << c.name << ": " << inserted.mMessage;
    }
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(EverythingInBytes(index, c.bits), stored) << c.name;
    ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK) << c.name;

    kv_options* readOnly = kv_options_new();
    kv_options_set_read_only(readOnly, 1);
    // No widths are passed here, so the dimension and bits checked next can only come from the
    // file.
    ASSERT_EQ(Take(kv_open(path.c_str(), readOnly, &index)).mCode, KV_OK) << c.name;
    kv_options_free(readOnly);
    ASSERT_EQ(kv_dimension(index), c.bits.size()) << c.name;
    for (uint32_t d = 0; d < c.bits.size(); d++) EXPECT_EQ(kv_bits(index, d), c.bits[d]) << c.name;
    EXPECT_EQ(kv_count(index), 400u) << c.name;
    EXPECT_EQ(EverythingInBytes(index, c.bits), stored) << c.name;
    {
      // A batch in the byte form: the whole space twice, every point in each box.
      const uint32_t bytes = kv_point_bytes(index);
      std::mt19937_64 unused;
      std::vector<uint8_t> lows(2 * bytes, 0), highs = RandomPoint(c.bits, unused, true);
      highs.insert(highs.end(), highs.begin(), highs.end());
      kv_results* results = nullptr;
      ASSERT_EQ(Take(kv_query_batch_bytes(index, 2, lows.data(), highs.data(), 0, &results)).mCode, KV_OK) << c.name;
      // Results of a byte query have no word form, so the word pointer is null.
      EXPECT_EQ(kv_results_points(results), nullptr) << c.name;
      // A point lying in both boxes is reported once for each, which makes 800 results.
      ASSERT_EQ(kv_results_count(results), 2 * stored.size()) << c.name;
      // Entry 1 ends the first box and begins the second, so it equals the 400 results of the
      // first.
      EXPECT_EQ(kv_results_offsets(results)[1], stored.size()) << c.name;
      std::vector<tByteResult> batched;
      for (uint64_t r = 0; r < stored.size(); r++) {
        // Points are packed without gaps, so result r starts r * bytes in. Only the first box's
        // results are unpacked here.
        const uint8_t* point = kv_results_point_bytes(results) + r * bytes;
        batched.emplace_back(std::vector<uint8_t>(point, point + bytes), kv_results_values(results)[r]);
      }
      kv_results_free(results);
      std::sort(batched.begin(), batched.end());
      EXPECT_EQ(batched, stored) << c.name;
    }
    // A word holds at most 64 bits per coordinate, so the 100-bit and 1024-bit spaces skip this
    // part.
    if (*std::max_element(c.bits.begin(), c.bits.end()) <= 64) {
      // The word form gives the same points.
      std::vector<uint64_t> low(c.bits.size(), 0), high;
      // Shifting a 64-bit value by 64 is undefined, so that width gets its all-ones word directly;
      // width 40 gives 2^40 - 1.
      for (uint32_t width : c.bits) high.push_back(width == 64 ? ~0ull : (1ull << width) - 1);
      const std::vector<tResult> words = QueryAll(index, low, high);
      ASSERT_EQ(words.size(), stored.size()) << c.name;
      for (const tResult& result : words) {
        std::vector<uint8_t> bytes;
        for (size_t d = 0; d < c.bits.size(); d++) {
          // Rebuilds the byte form from each word, least significant byte first and only as many
          // bytes as the width needs: 5 for 40 bits. `stored` is still sorted, as the binary
          // search requires.
          for (uint32_t b = 0; b < (c.bits[d] + 7) / 8; b++) bytes.push_back(static_cast<uint8_t>(result.first[d] >> (8 * b)));
        }
        EXPECT_TRUE(std::binary_search(stored.begin(), stored.end(), tByteResult(bytes, result.second))) << c.name;
      }
    }
    ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK) << c.name;
  }
}

// Feeds the same points in the same order to a tree of the f_ functions and to an index, then
// demands byte-identical files and identically ordered results. Any difference in settings or
// insertion order between the two could make the files differ.
TEST_F(IndexTest, FilesAndResultOrderAreThoseOfTheExports) {
  std::mt19937 random(11);
  std::vector<std::vector<uint32_t>> points;
  for (int i = 0; i < 3000; i++) points.push_back({static_cast<uint32_t>(random() % 5000), static_cast<uint32_t>(random())});

  kelvara_header* header = NewHostHeader({32, 32}, 0);
  kelvara_tree* tree = f_tree(header);
  ASSERT_EQ(f_tree_Create(tree, PathOf("exports.tree").c_str(), 64, 4), 1);
  kelvara_leafitem* item = f_leafitem(header);
  kv_options* options = kv_options_new();
  // The same 64 and 4 that f_tree_Create received above.
  kv_options_set_cache_rows(options, 64, 4);
  const uint32_t bits[] = {32, 32};
  kv_index* index = nullptr;
  ASSERT_EQ(Take(kv_create(PathOf("api.tree").c_str(), 2, bits, options, &index)).mCode, KV_OK);
  for (size_t i = 0; i < points.size(); i++) {
    SetPoint(item, points[i]);
    ASSERT_EQ(f_tree_Insert(tree, item, static_cast<int32_t>(i)), 1);
    const uint64_t point[] = {points[i][0], points[i][1]};
    ASSERT_EQ(Take(kv_insert(index, point, static_cast<int32_t>(i))).mCode, KV_OK);
  }
  // Both trees are still open, so each is flushed before its file is read and compared.
  ASSERT_EQ(f_tree_Flush(tree), 1);
  ASSERT_EQ(Take(kv_flush(index)).mCode, KV_OK);
  EXPECT_EQ(GetFile(PathOf("api.tree")), GetFile(PathOf("exports.tree")));

  kelvara_leafitem* high = f_leafitem(header);
  for (uint32_t box = 0; box < 20; box++) {
    const uint32_t x = box * 250, y = static_cast<uint32_t>(random());
    // The sum can't overflow: y / 2 is at most 2147483647, and adding 2^30 gives 3221225471, still
    // below 2^32. In x the boxes are 400 wide but 250 apart, so neighbours overlap.
    const std::vector<uint32_t> low = {x, y / 2}, top = {x + 400, y / 2 + (1u << 30)};
    SetPoint(item, low);
    SetPoint(high, top);
    int32_t* values = nullptr;
    const int32_t count = f_tree_RangeQuery(tree, item, high, &values);
    // The value array comes from the query and must go back through f_tuples_Delete, so it is
    // copied first.
    std::vector<int32_t> expected(values, values + count);
    f_tuples_Delete(values);
    std::vector<int32_t> found;
    for (const tResult& result : QueryAll(index, {low[0], low[1]}, {top[0], top[1]})) found.push_back(result.second);
    // Compared without sorting, because the order of the results is part of what must match.
    EXPECT_EQ(found, expected) << "box " << box;
  }
  f_leafitem_delete(high);
  f_leafitem_delete(item);
  f_tree_Close(tree);
  f_header_delete(header);
  kv_options_free(options);
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
  EXPECT_EQ(GetFile(PathOf("api.tree")), GetFile(PathOf("exports.tree")));
}

// Stops the query at the result whose order `context` holds.
int StopAtThird(void* context, const uint64_t*, int32_t) { return ++*static_cast<int*>(context) == 3; }

// Takes one unlimited query as the reference and checks that limits, early stops, counts and
// batches agree with it, order included.
TEST_F(IndexTest, LimitsStopsCountsAndBatchesGiveThePrefixesAndPartsOfOneQuery) {
  kv_index* index = SmallIndex(PathOf("small.tree"), 2000);
  // Makes sure the tree has inner levels, so that the queries don't just scan a single node.
  ASSERT_GT(kv_height(index), 2u);
  const std::vector<uint64_t> low = {5, 5}, high = {40, 30};
  const std::vector<tResult> all = QueryAll(index, low, high);
  ASSERT_GT(all.size(), 10u);

  cCollector limited{2, {}};
  uint64_t found = 0;
  ASSERT_EQ(Take(kv_query(index, low.data(), high.data(), 5, cCollector::Visit, &limited, &found)).mCode, KV_OK);
  EXPECT_EQ(found, 5u);
  EXPECT_EQ(limited.mResults, std::vector<tResult>(all.begin(), all.begin() + 5));

  int seen = 0;
  ASSERT_EQ(Take(kv_query(index, low.data(), high.data(), 0, StopAtThird, &seen, &found)).mCode, KV_OK);
  EXPECT_EQ(seen, 3);
  // The result at which the visitor stops the query is counted too.
  EXPECT_EQ(found, 3u);

  // Without a visitor the query only counts.
  ASSERT_EQ(Take(kv_query(index, low.data(), high.data(), 0, nullptr, nullptr, &found)).mCode, KV_OK);
  EXPECT_EQ(found, all.size());

  const uint64_t point[] = {3, 3};
  cCollector copies{2, {}};
  ASSERT_EQ(Take(kv_find(index, point, 0, cCollector::Visit, &copies, nullptr)).mCode, KV_OK);
  std::vector<int32_t> values;
  for (const tResult& result : copies.mResults) values.push_back(result.second);
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < 2000; i++) {
    // 61 and 47 share no factor, so both remainders are 3 only at i = 3 and then at 2870, beyond
    // the 2000 points: one value is expected.
    if (i % 61 == 3 && i % 47 == 3) expected.push_back(i);
  }
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, expected);

  // Three boxes, two words per corner: the reference box, the whole range of stored points, and
  // the single point (50, 40), which is i = 416.
  const std::vector<uint64_t> lows = {5, 5, 0, 0, 50, 40}, highs = {40, 30, 60, 46, 50, 40};
  // 0 means no limit. A limit of 2 applies to each box separately, so the boxes give 2, 2 and 1
  // results and the offsets are 0, 2, 4, 5.
  for (uint64_t limit : {0, 2}) {
    kv_results* results = nullptr;
    ASSERT_EQ(Take(kv_query_batch(index, 3, lows.data(), highs.data(), limit, &results)).mCode, KV_OK);
    ASSERT_EQ(kv_results_box_count(results), 3u);
    EXPECT_EQ(kv_results_point_bytes(results), nullptr);
    const uint64_t* offsets = kv_results_offsets(results);
    for (size_t b = 0; b < 3; b++) {
      std::vector<tResult> box = QueryAll(index, {lows[2 * b], lows[2 * b + 1]}, {highs[2 * b], highs[2 * b + 1]});
      if (limit != 0 && box.size() > limit) box.resize(limit);
      std::vector<tResult> batched;
      for (uint64_t r = offsets[b]; r < offsets[b + 1]; r++) {
        const uint64_t* words = kv_results_points(results) + 2 * r;
        batched.emplace_back(std::vector<uint64_t>(words, words + 2), kv_results_values(results)[r]);
      }
      EXPECT_EQ(batched, box) << "box " << b << ", limit " << limit;
    }
    // There is one offset more than there are boxes, and the last one is the total.
    EXPECT_EQ(offsets[3], kv_results_count(results));
    kv_results_free(results);
  }
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

TEST_F(IndexTest, ABatchWithOneBadPointStoresNone) {
  kv_index* index = SmallIndex(PathOf("small.tree"), 10);
  // Point 3 has x = 65536, one more than 16 bits can hold, with good points before and after it.
  std::vector<uint64_t> points = {1, 1, 2, 2, 3, 3, 1u << 16, 4, 5, 5};
  const int32_t values[] = {1, 2, 3, 4, 5};
  // Starts at a value no outcome gives, so the 0 below proves that the refused call wrote it.
  size_t inserted = 99;
  const cTakenStatus refused = Take(kv_insert_batch(index, 5, points.data(), values, &inserted));
  EXPECT_EQ(refused.mCode, KV_INVALID_ARGUMENT);
  EXPECT_EQ(refused.mMessage, "point 3: coordinate 0 does not fit the 16 bits of its dimension");
  EXPECT_EQ(inserted, 0u);
  // Points 0 to 2 were valid and came first, yet none of them is stored.
  EXPECT_EQ(kv_count(index), 10u);
  // Word 6 is the x of point 3, at two words per point.
  points[6] = 4;
  ASSERT_EQ(Take(kv_insert_batch(index, 5, points.data(), values, &inserted)).mCode, KV_OK);
  EXPECT_EQ(inserted, 5u);
  EXPECT_EQ(kv_count(index), 15u);
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

TEST_F(IndexTest, CallsOnOneIndexFromSeveralThreadsRunOneAtATime) {
  kv_index* index = SmallIndex(PathOf("small.tree"), 1000);
  const size_t expected = QueryAll(index, {0, 0}, {60, 46}).size();
  std::vector<std::thread> threads;
  // Each reader writes only its own slot, and the slots are read after the joins, so they need no
  // lock.
  std::vector<size_t> wrong(4, 0);
  for (size_t t = 0; t < wrong.size(); t++) {
    // `t` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int q = 0; q < 50; q++) wrong[t] += QueryAll(index, {0, 0}, {60, 46}).size() != expected;
    });
  }
  threads.emplace_back([&] {
    for (uint64_t i = 0; i < 500; i++) {
      // x runs from 1000 to 1499 while the readers' box ends at 60, so their count stays the same
      // however the calls interleave.
      const uint64_t point[] = {1000 + i, i};  // outside the queried box
      EXPECT_EQ(Take(kv_insert(index, point, 0)).mCode, KV_OK);
    }
  });
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < wrong.size(); t++) EXPECT_EQ(wrong[t], 0u) << "thread " << t;
  EXPECT_EQ(kv_count(index), 1500u);
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

TEST_F(IndexTest, TheCppLayerGivesAVisitorsExceptionToTheCallerAndTheIndexGoesOn) {
  kelvara::cIndex index;
  ASSERT_TRUE(kelvara::cIndex::Create(PathOf("cpp.tree"), {20, 20}, kelvara::cOptions(), index).Ok());
  ASSERT_TRUE(index.InsertBatch({1, 1, 2, 2, 3, 3}, {10, 20, 30}).Ok());
  // The box holds all three points, so the visitor is called and throws; the exception must arrive
  // with its own type.
  EXPECT_THROW(index.Query({0, 0}, {9, 9}, [](const uint64_t*, int32_t) -> bool { throw std::runtime_error("no"); }),
               std::runtime_error);
  std::vector<int32_t> values;
  // A normal query after the exception shows that the index is still usable.
  ASSERT_TRUE(index.Values({0, 0}, {2, 2}, values).Ok());
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<int32_t>{10, 20}));
  kelvara::cIndex moved = std::move(index);
  // The byte form: 20-bit coordinates in 3 bytes each.
  ASSERT_EQ(moved.PointBytes(), 6u);
  // Least significant byte first, this is x = 0x0F0201 and y = 3. The third byte of a coordinate
  // can't exceed 0x0F, as only 4 of its bits belong to the 20.
  ASSERT_TRUE(moved.InsertBytes({0x01, 0x02, 0x0F, 0x03, 0x00, 0x00}, 40).Ok());
  std::vector<std::pair<std::vector<uint8_t>, int32_t>> wide;
  // x starts at 0x0F0000 here, which leaves out the three small points stored before.
  ASSERT_TRUE(moved
                  .QueryBytes({0, 0, 0x0F, 0, 0, 0}, {0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0x0F},
                              [&](const uint8_t* point, int32_t value) {
                                wide.emplace_back(std::vector<uint8_t>(point, point + 6), value);
                                return true;
                              })
                  .Ok());
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0].first, (std::vector<uint8_t>{0x01, 0x02, 0x0F, 0x03, 0x00, 0x00}));
  EXPECT_EQ(wide[0].second, 40);
  // A batch in the byte form: the box of that point, then one of points (1, 1) to (2, 2), at most one result.
  kelvara::cResults batch;
  ASSERT_TRUE(moved
                  .QueryBatchBytes({0, 0, 0x0F, 0, 0, 0, 1, 0, 0, 1, 0, 0},
                                   {0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0x0F, 2, 0, 0, 2, 0, 0}, batch, 1)
                  .Ok());
  ASSERT_EQ(batch.BoxCount(), 2u);
  ASSERT_EQ(batch.Count(), 2u);
  EXPECT_EQ(batch.Points(), nullptr);
  EXPECT_EQ(std::vector<uint64_t>(batch.Offsets(), batch.Offsets() + 3), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(std::vector<uint8_t>(batch.PointBytes(), batch.PointBytes() + 6), wide[0].first);
  EXPECT_EQ(batch.Values()[0], 40);
  const std::vector<uint8_t> second(batch.PointBytes() + 6, batch.PointBytes() + 12);
  // Which of the two points the limit keeps is left open, so either passes; the value check then
  // ties the value to the point, 10 for (1, 1) and 20 for (2, 2).
  EXPECT_TRUE(second == (std::vector<uint8_t>{1, 0, 0, 1, 0, 0}) || second == (std::vector<uint8_t>{2, 0, 0, 2, 0, 0}));
  EXPECT_EQ(batch.Values()[1], second[0] * 10);
  // A corner takes 6 bytes in this space, so 3 bytes make no whole box and are refused.
  EXPECT_EQ(moved.QueryBatchBytes({0, 0, 0}, {1, 1, 1}, batch).Code(), KV_INVALID_ARGUMENT);
  // The move left the source without an open index.
  EXPECT_FALSE(index.IsOpen());
  uint64_t count = 0;
  ASSERT_TRUE(moved.CountBox({0, 0}, {9, 9}, count).Ok());
  // The point at x = 0x0F0201 lies outside the box, so only the first three count.
  EXPECT_EQ(count, 3u);
  // One coordinate for a 2-D index comes back as a status, not as an exception.
  const kelvara::cStatus wrongSize = moved.Insert({1}, 0);
  EXPECT_EQ(wrongSize.Code(), KV_INVALID_ARGUMENT);
  EXPECT_TRUE(moved.Close().Ok());
}

}  // namespace
