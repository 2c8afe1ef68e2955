// The index API's bulk builds: kv_build and the streaming builder make trees that kv_open serves as any
// other, in the word and the byte form; bad points are refused; an existing file is replaced only with the
// overwrite option and only by a build that completes; and the C++ layer gives the build up when dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "TestSupport.h"
#include "api/IndexTestSupport.h"
#include "kelvara_index.hpp"

namespace {

// Checks trees made in bulk against a plain scan of the same input, and checks what is on disk
// after a build is refused, given up or finished. The fixture generates repeatable points, and its
// query and scan helpers both give sorted values, so their answers compare directly. Input goes in
// through one call or through a builder, which is opened, fed and then either finished or aborted;
// its C handle is not used again after that. Where contents matter, the test opens the finished
// file and queries it.
class BuildTest : public TempDirTest {
 protected:
  // Points (i * 7919 % 5000, i * 104729 % 3000) with value i, and a second copy of every tenth.
  static void Points(uint32_t count, std::vector<uint64_t>& words, std::vector<int32_t>& values) {
    // Ten values share nine points: i = 9 uses j = 8, so values 8 and 9 both lie at (3352, 832).
    // The whole pattern repeats after 15000 values, the least common multiple of 5000 and 3000, so
    // larger counts hold more duplicates: value 15000 lies at (0, 0) as value 0 does.
    for (uint32_t i = 0; i < count; i++) {
      const uint32_t j = i % 10 == 9 ? i - 1 : i;
      // The 64-bit constants widen the products before the remainder is taken. With the 200000
      // points of the progress test, j * 104729 passes 2^32 and would wrap in 32 bits.
      words.push_back(j * 7919ull % 5000);
      words.push_back(j * 104729ull % 3000);
      values.push_back(static_cast<int32_t>(i));
    }
  }

  // The values inside the box, sorted.
  static std::vector<int32_t> Values(kv_index* index, const std::vector<uint64_t>& low, const std::vector<uint64_t>& high) {
    std::vector<int32_t> values;
    for (const tResult& result : QueryAll(index, low, high)) values.push_back(result.second);
    std::sort(values.begin(), values.end());
    return values;
  }

  // The reference answer: tests each point against the box, both corners included. A point's
  // position in the array is taken as its value, as Points assigns them, and positions run
  // upwards, so the result is already sorted for comparison with Values.
  static std::vector<int32_t> Scan(const std::vector<uint64_t>& words, const std::vector<uint64_t>& low,
                                   const std::vector<uint64_t>& high) {
    std::vector<int32_t> values;
    for (size_t i = 0; i < words.size() / 2; i++) {
      if (low[0] <= words[2 * i] && words[2 * i] <= high[0] && low[1] <= words[2 * i + 1] && words[2 * i + 1] <= high[1]) {
        values.push_back(static_cast<int32_t>(i));
      }
    }
    return values;
  }

  static kv_options* SmallNodes() {
    kv_options* options = kv_options_new();
    kv_options_set_node_size(options, 256);
    return options;
  }

  const uint32_t kPlane[2] = {16, 16};
};

TEST_F(BuildTest, BuiltTreesOpenAndAnswerAsAScanDoes) {
  std::vector<uint64_t> words;
  std::vector<int32_t> values;
  Points(20000, words, values);
  kv_options* options = SmallNodes();
  kv_options_set_sort_memory(options, 1);  // raised to 1 MiB; still one run at this size
  ASSERT_EQ(Take(kv_build("a.tree", 2, kPlane, values.size(), words.data(), values.data(), options)).mCode, KV_OK);
  // The same points through a builder, in batches and one by one, with a low fill.
  kv_options_set_fill(options, 0.5);
  kv_builder* builder = nullptr;
  ASSERT_EQ(Take(kv_builder_open("b.tree", 2, kPlane, options, &builder)).mCode, KV_OK);
  ASSERT_EQ(Take(kv_builder_add_batch(builder, 10000, words.data(), values.data())).mCode, KV_OK);
  // The second half goes in singly after a batch of 10000, so both ways of adding feed one build.
  // Point i begins at words[2 * i].
  for (size_t i = 10000; i < values.size(); i++) ASSERT_EQ(Take(kv_builder_add(builder, &words[2 * i], values[i])).mCode, KV_OK);
  EXPECT_EQ(kv_builder_count(builder), values.size());
  ASSERT_EQ(Take(kv_builder_finish(builder)).mCode, KV_OK);
  kv_options_free(options);

  const std::vector<std::vector<uint64_t>> boxes = {{0, 0, 4999, 2999}, {100, 200, 900, 700}, {7, 0, 7, 2999}, {4000, 10, 4010, 2990}};
  uint32_t heights[2] = {0, 0};
  for (const char* path : {"a.tree", "b.tree"}) {
    SCOPED_TRACE(path);
    kv_index* index = nullptr;
    ASSERT_EQ(Take(kv_open(path, nullptr, &index)).mCode, KV_OK);
    EXPECT_EQ(kv_count(index), values.size());
    // The file's first letter picks the slot, 'a' for 0 and 'b' for 1. The height is read before
    // the insert below, so it is the height the build gave.
    heights[path[0] - 'a'] = kv_height(index);
    for (const auto& box : boxes) {
      const std::vector<uint64_t> low = {box[0], box[1]}, high = {box[2], box[3]};
      EXPECT_EQ(Values(index, low, high), Scan(words, low, high));
    }
    // A built tree takes inserts like any other.
    const uint64_t point[] = {4999, 2999};
    // Inserted only after the scans, since the first box contains this corner and `words` does not
    // hold the new point. No generated point lies here: the two coordinates share their last two
    // digits only when j is a multiple of 10, and then both end in 0, not 9. So -1 must be the
    // only value found.
    EXPECT_EQ(Take(kv_insert(index, point, -1)).mCode, KV_OK);
    EXPECT_EQ(Values(index, {4999, 2999}, {4999, 2999}), std::vector<int32_t>{-1});
    EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
  }
  EXPECT_GE(heights[1], heights[0]);  // half-full leaves need as many levels at least
}

// The widths take 5, 13 and 1 bytes, 19 a point, with the dimensions beginning at bytes 0, 5 and
// 18. A 100-bit coordinate does not fit a 64-bit word, hence the byte calls.
TEST_F(BuildTest, WideSpacesBuildInTheByteForm) {
  const uint32_t bits[] = {40, 100, 3};
  const uint32_t pointBytes = 5 + 13 + 1;
  std::mt19937_64 random(3);
  std::vector<uint8_t> points;
  std::vector<int32_t> values;
  for (int32_t i = 0; i < 3000; i++) {
    for (uint32_t b = 0; b < pointBytes; b++) points.push_back(static_cast<uint8_t>(random()));
    // The random bytes fill 152 bits, but only 143 belong to coordinates. Byte 17 (5 + 12) is the
    // most significant of the 100-bit number and byte 18 holds the 3-bit one; a bit left set above
    // a width would put the point outside the space.
    points[i * pointBytes + 17] &= 0x0F;  // 100 bits: the top byte holds 4
    points[i * pointBytes + 18] &= 0x07;
    values.push_back(i);
  }
  ASSERT_EQ(Take(kv_build_bytes("w.tree", 3, bits, values.size(), points.data(), values.data(), nullptr)).mCode, KV_OK);
  kv_index* index = nullptr;
  ASSERT_EQ(Take(kv_open("w.tree", nullptr, &index)).mCode, KV_OK);
  EXPECT_EQ(kv_count(index), values.size());
  // Random points of 143 bits do not coincide in practice, so each of the 31 lookups must give its
  // own value and no other.
  for (int32_t i = 0; i < 3000; i += 97) {
    uint64_t found = 0;
    std::vector<int32_t> at;
    auto visit = [](void* context, const uint8_t*, int32_t value) {
      static_cast<std::vector<int32_t>*>(context)->push_back(value);
      return 0;
    };
    const uint8_t* point = &points[i * pointBytes];
    ASSERT_EQ(Take(kv_find_bytes(index, point, 0, visit, &at, &found)).mCode, KV_OK);
    EXPECT_EQ(at, std::vector<int32_t>{i});
  }
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

TEST_F(BuildTest, BadPointsAndSettingsAreRefused) {
  const uint64_t good[] = {1, 2}, wide[] = {1, 1u << 16};
  const int32_t values[] = {1, 2};
  // The bad point comes second, so a call that stored points while still checking them would
  // already have taken point 0.
  const uint64_t both[] = {1, 2, 1, 1u << 16};
  // One bad point in an array builds nothing.
  const cTakenStatus array = Take(kv_build("t.tree", 2, kPlane, 2, both, values, nullptr));
  EXPECT_EQ(array.mCode, KV_INVALID_ARGUMENT);
  EXPECT_NE(array.mMessage.find("point 1"), std::string::npos) << array.mMessage;
  EXPECT_FALSE(std::filesystem::exists("t.tree"));

  kv_builder* builder = nullptr;
  ASSERT_EQ(Take(kv_builder_open("t.tree", 2, kPlane, nullptr, &builder)).mCode, KV_OK);
  EXPECT_EQ(Take(kv_builder_add(builder, good, 1)).mCode, KV_OK);
  EXPECT_EQ(Take(kv_builder_add(builder, wide, 2)).mCode, KV_INVALID_ARGUMENT);
  // This batch also begins with a good point, yet the count stays at 1: a refused batch adds
  // nothing, not even what precedes the bad point. The builder survives both refusals, and its
  // finish writes the t.tree that the steps below must find in place.
  EXPECT_EQ(Take(kv_builder_add_batch(builder, 2, both, values)).mCode, KV_INVALID_ARGUMENT);
  EXPECT_EQ(kv_builder_count(builder), 1u);
  ASSERT_EQ(Take(kv_builder_finish(builder)).mCode, KV_OK);

  // An existing file: refused without the overwrite option, replaced with it.
  const cTakenStatus exists = Take(kv_build("t.tree", 2, kPlane, 1, good, values, nullptr));
  EXPECT_EQ(exists.mCode, KV_INVALID_ARGUMENT);
  EXPECT_NE(exists.mMessage.find("overwrite"), std::string::npos) << exists.mMessage;
  kv_options* options = kv_options_new();
  kv_options_set_overwrite(options, 1);
  const uint64_t three[] = {5, 5, 6, 6, 7, 7};
  const int32_t threeValues[] = {5, 6, 7};
  ASSERT_EQ(Take(kv_build("t.tree", 2, kPlane, 3, three, threeValues, options)).mCode, KV_OK);
  kv_index* index = nullptr;
  ASSERT_EQ(Take(kv_open("t.tree", nullptr, &index)).mCode, KV_OK);
  EXPECT_EQ(kv_count(index), 3u);
  ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);
  kv_options_set_fill(options, 0);
  EXPECT_EQ(Take(kv_builder_open("u.tree", 2, kPlane, options, &builder)).mCode, KV_INVALID_ARGUMENT);
  // The variable still held the handle finished above, so this shows that a refused open sets it
  // to null.
  EXPECT_EQ(builder, nullptr);
  // Back to a valid fill, so that the refusals below have their own causes: a dimension of no
  // bits, a null path and a null place for the builder.
  kv_options_set_fill(options, 1);
  const uint32_t noBits[] = {0};
  EXPECT_EQ(Take(kv_build("u.tree", 1, noBits, 0, nullptr, nullptr, options)).mCode, KV_INVALID_ARGUMENT);
  EXPECT_EQ(Take(kv_build(nullptr, 2, kPlane, 0, nullptr, nullptr, options)).mCode, KV_INVALID_ARGUMENT);
  EXPECT_EQ(Take(kv_builder_open("u.tree", 2, kPlane, options, nullptr)).mCode, KV_INVALID_ARGUMENT);
  EXPECT_EQ(Take(kv_builder_add(nullptr, good, 1)).mCode, KV_INVALID_ARGUMENT);
  kv_builder_abort(nullptr);
  kv_options_free(options);
  EXPECT_FALSE(std::filesystem::exists("u.tree"));
}

TEST_F(BuildTest, TheFileChangesOnlyWhenABuildCompletes) {
  kv_index* holder = SmallIndex("t.tree", 300);
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(Take(kv_flush(holder)).mCode, KV_OK);
  std::vector<uint64_t> words;
  std::vector<int32_t> values;
  Points(1000, words, values);
  kv_options* options = kv_options_new();
  kv_options_set_overwrite(options, 1);
  // Held by an open index: the build is refused at the end, and the file is the holder's.
  const cTakenStatus busy = Take(kv_build("t.tree", 2, kPlane, values.size(), words.data(), values.data(), options));
  EXPECT_EQ(busy.mCode, KV_BUSY) << busy.mMessage;
  EXPECT_EQ(kv_count(holder), 300u);
  ASSERT_EQ(Take(kv_close(holder)).mCode, KV_OK);
  // Given up: nothing changes.
  kv_builder* builder = nullptr;
  ASSERT_EQ(Take(kv_builder_open("t.tree", 2, kPlane, options, &builder)).mCode, KV_OK);
  ASSERT_EQ(Take(kv_builder_add_batch(builder, values.size(), words.data(), values.data())).mCode, KV_OK);
  // All 1000 points are in by now and only the finish is left out; the old 300 must still be what
  // opens.
  kv_builder_abort(builder);
  kv_index* index = nullptr;
  ASSERT_EQ(Take(kv_open("t.tree", nullptr, &index)).mCode, KV_OK);
  EXPECT_EQ(kv_count(index), 300u);
  ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);
  // Completed: the new tree.
  ASSERT_EQ(Take(kv_build("t.tree", 2, kPlane, values.size(), words.data(), values.data(), options)).mCode, KV_OK);
  ASSERT_EQ(Take(kv_open("t.tree", nullptr, &index)).mCode, KV_OK);
  EXPECT_EQ(kv_count(index), values.size());
  ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);
  kv_options_free(options);
  // One build was refused, one given up and one completed, and none of them may leave a working
  // file behind.
  for (const auto& entry : std::filesystem::directory_iterator(".")) {  // the commit counter of the writers' locks
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "t.tree" || name == "t.tree.counter") << name;
  }
}

TEST_F(BuildTest, TheProgressFunctionHearsTheSortAndTheWrites) {
  struct cHeard {
    std::vector<uint64_t> mSorted;                            // points taken at each spill
    std::vector<std::pair<uint64_t, uint64_t>> mWritten;      // points written of the total
    // A static member fits the plain callback type, and the context pointer brings back the object
    // to record into. While sorting, the total is 0 and only the points taken so far are told.
    static void Hear(void* context, kv_build_phase phase, uint64_t done, uint64_t total) {
      cHeard& self = *static_cast<cHeard*>(context);
      if (phase == KV_BUILD_SORTING) {
        EXPECT_EQ(total, 0u);
        self.mSorted.push_back(done);
      } else {
        self.mWritten.emplace_back(done, total);
      }
    }
  } heard;
  std::vector<uint64_t> words;
  std::vector<int32_t> values;
  Points(200000, words, values);
  kv_options* options = kv_options_new();
  kv_options_set_sort_memory(options, 1);  // 1 MiB: a run of 61,440 points of 8 bytes spills thrice
  kv_options_set_build_progress(options, cHeard::Hear, &heard);
  ASSERT_EQ(Take(kv_build("a.tree", 2, kPlane, values.size(), words.data(), values.data(), options)).mCode, KV_OK);
  kv_options_free(options);
  // Three full runs make 184,320 points; the remaining 15,680 do not fill a fourth, so the sort
  // reports no further spill.
  EXPECT_EQ(heard.mSorted, (std::vector<uint64_t>{61440, 122880, 184320}));
  ASSERT_FALSE(heard.mWritten.empty());
  // Pairs compare by points written first, then by total, so this says that progress never goes
  // back; equal neighbours are allowed.
  EXPECT_TRUE(std::is_sorted(heard.mWritten.begin(), heard.mWritten.end()));
  EXPECT_EQ(heard.mWritten.back(), std::make_pair(uint64_t{200000}, uint64_t{200000}));
}

TEST_F(BuildTest, TheCppLayerBuildsAndGivesUpWhatItDrops) {
  std::vector<uint64_t> words;
  std::vector<int32_t> values;
  Points(500, words, values);
  const std::vector<uint32_t> bits = {16, 16};
  kelvara::cOptions options;
  ASSERT_TRUE(kelvara::cBuilder::Build("a.tree", bits, words, values, options).Ok());
  EXPECT_EQ(kelvara::cBuilder::Build("b.tree", bits, {1, 2, 3}, {1}, options).Code(), KV_INVALID_ARGUMENT);
  {
    // The inner scope ends this builder's life without Finish, so its destructor must give the
    // build up. The next Open takes the same name with no overwrite option set, so a file left
    // here would stand in its way.
    kelvara::cBuilder dropped;
    ASSERT_TRUE(kelvara::cBuilder::Open("c.tree", bits, options, dropped).Ok());
    ASSERT_TRUE(dropped.AddBatch(words, values).Ok());
  }
  EXPECT_FALSE(std::filesystem::exists("c.tree"));
  kelvara::cBuilder builder;
  ASSERT_TRUE(kelvara::cBuilder::Open("c.tree", bits, options, builder).Ok());
  ASSERT_TRUE(builder.Add({3, 4}, 7).Ok());
  EXPECT_EQ(builder.Count(), 1u);
  ASSERT_TRUE(builder.Finish().Ok());
  EXPECT_FALSE(builder.IsOpen());
  kelvara::cIndex index;
  ASSERT_TRUE(kelvara::cIndex::Open("c.tree", options, index).Ok());
  std::vector<int32_t> found;
  ASSERT_TRUE(index.Values({3, 4}, {3, 4}, found).Ok());
  EXPECT_EQ(found, std::vector<int32_t>{7});
  // Opening into an index that already serves c.tree replaces it: the count below is that of
  // a.tree.
  ASSERT_TRUE(kelvara::cIndex::Open("a.tree", options, index).Ok());
  EXPECT_EQ(index.Count(), values.size());
}

}  // namespace
