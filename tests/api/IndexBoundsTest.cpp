// kv_bounds: the points' own box, exact through inserts, deletes, bulk builds and reopening, in both point
// forms; a tree without points answered as such; a root that cannot be read reported, not guessed past.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "TestSupport.h"
#include "api/IndexTestSupport.h"
#include "kelvara_index.hpp"

namespace {

// Compares the bounds an index reports with a box worked out from a plain list of the same points.
// A layout object knows where each coordinate lies in the byte form, makes random points and
// computes the reference box; one helper then asks the index and compares. The main test keeps the
// list in step with the tree through every insert and delete, so a check can follow at any moment.
// The other tests cover refused arguments, a damaged root and the C++ calls.
class IndexBoundsTest : public TempDirTest {};

struct BoundsSpace {
  const char* name;
  std::vector<uint32_t> bits;
};

// The widths mix whole and partly used bytes. The last two spaces have a dimension over 64 bits,
// so only the byte calls are checked for them. With 1 and 5 bits the generator below can make just
// six different points, so the 300 stored there are nearly all duplicates.
const BoundsSpace kSpaces[] = {
    {"a plane of 16-bit coordinates", {16, 16}},
    {"3-D with a 40-bit dimension", {40, 32, 8}},
    {"a plane of 64-bit coordinates", {64, 64}},
    {"1 and 5 bits", {1, 5}},
    {"a line of 100-bit coordinates", {100}},
    {"1024, 3 and 65 bits", {1024, 3, 65}},
};

// A point in the byte form and its stored value.
struct cStored {
  std::vector<uint8_t> mPoint;
  int32_t mValue;
};

// The space's coordinates in the byte form: where each begins and how many bytes it takes.
class cLayout {
 public:
  explicit cLayout(const std::vector<uint32_t>& bits) : mBits(bits) {
    for (uint32_t width : bits) {
      // The offset is noted before the width is added: 40, 32 and 8 bits begin at bytes 0, 5 and 9
      // and take 10 in all.
      mOffsets.push_back(mBytes);
      mBytes += (width + 7) / 8;
    }
  }
  uint32_t Bytes() const { return mBytes; }

  std::vector<uint8_t> Random(std::mt19937_64& random) const {
    std::vector<uint8_t> point(mBytes);
    for (size_t d = 0; d < mBits.size(); d++) {
      const uint32_t length = (mBits[d] + 7) / 8;
      // Few distinct top bytes, so that points share extremes and deletes must find the next one in.
      for (uint32_t b = 0; b < length; b++) point[mOffsets[d] + b] = static_cast<uint8_t>(random() % (b + 1 == length ? 3 : 256));
      // Clears the bits above the width in the top byte: 65 bits leave one, so the mask is 1 and a
      // 2 becomes 0. Widths of whole bytes must skip this, as their remainder of 0 would give a
      // mask of 0 and wipe the byte.
      if (mBits[d] % 8 != 0) point[mOffsets[d] + length - 1] &= static_cast<uint8_t>((1u << (mBits[d] % 8)) - 1);
    }
    return point;
  }

  // The smallest box of the points, coordinate by coordinate, as (low, high) in the byte form.
  std::pair<std::vector<uint8_t>, std::vector<uint8_t>> Box(const std::vector<cStored>& stored) const {
    // Needs at least one point, as both corners start from the first. Each dimension is then
    // narrowed or widened by itself, so a corner need not be a stored point: (3, 900) and (200, 5)
    // give (3, 5) and (200, 900).
    std::vector<uint8_t> low = stored.front().mPoint, high = low;
    for (const cStored& s : stored) {
      for (size_t d = 0; d < mBits.size(); d++) {
        const uint32_t at = mOffsets[d], length = (mBits[d] + 7) / 8;
        if (Compare(s.mPoint.data() + at, low.data() + at, length) < 0) {
          std::copy_n(s.mPoint.begin() + at, length, low.begin() + at);
        }
        if (Compare(s.mPoint.data() + at, high.data() + at, length) > 0) {
          std::copy_n(s.mPoint.begin() + at, length, high.begin() + at);
        }
      }
    }
    return {low, high};
  }

  // The word form of a point of a space at most 64 bits wide in every dimension.
  std::vector<uint64_t> Words(const std::vector<uint8_t>& point) const {
    std::vector<uint64_t> words(mBits.size(), 0);
    for (size_t d = 0; d < mBits.size(); d++) {
      // Runs from the most significant byte down, shifting what is gathered so far: the bytes
      // 0x34, 0x12 give 0x12 and then 0x1234.
      for (uint32_t b = (mBits[d] + 7) / 8; b-- > 0;) words[d] = (words[d] << 8) | point[mOffsets[d] + b];
    }
    return words;
  }
  bool HasWordForm() const { return *std::max_element(mBits.begin(), mBits.end()) <= 64; }

 private:
  // Two little-endian numbers of `length` bytes.
  static int Compare(const uint8_t* a, const uint8_t* b, uint32_t length) {
    // The most significant byte is last, so the comparison starts there. 256 is {0, 1} and 255 is
    // {255, 0}: the 1 against 0 decides, where a comparison from the front would call 256 the
    // smaller.
    for (uint32_t i = length; i-- > 0;) {
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
  }

  std::vector<uint32_t> mBits;
  std::vector<uint32_t> mOffsets;
  uint32_t mBytes = 0;
};

// Checks the index's bounds, in both forms where the space has the word form, against the model's box.
void ExpectBounds(kv_index* index, const cLayout& layout, const std::vector<cStored>& stored, const std::string& where) {
  // The 0xAB filling shows whether the call wrote to the corners, and -1 is neither answer `empty`
  // can have, so the call itself must set it.
  std::vector<uint8_t> low(layout.Bytes(), 0xAB), high(layout.Bytes(), 0xAB);
  int empty = -1;
  const cTakenStatus status = Take(kv_bounds_bytes(index, low.data(), high.data(), &empty));
  ASSERT_EQ(status.mCode, KV_OK) << where << ": " << status.mMessage;
  if (stored.empty()) {
    EXPECT_EQ(empty, 1) << where;
    EXPECT_EQ(low, std::vector<uint8_t>(layout.Bytes(), 0xAB)) << where << ": an empty tree leaves the corners alone";
    return;
  }
  EXPECT_EQ(empty, 0) << where;
  const auto box = layout.Box(stored);
  EXPECT_EQ(low, box.first) << where;
  EXPECT_EQ(high, box.second) << where;
  if (!layout.HasWordForm()) return;
  std::vector<uint64_t> lowWords(kv_dimension(index)), highWords(kv_dimension(index));
  ASSERT_EQ(Take(kv_bounds(index, lowWords.data(), highWords.data(), &empty)).mCode, KV_OK) << where;
  EXPECT_EQ(lowWords, layout.Words(box.first)) << where;
  EXPECT_EQ(highWords, layout.Words(box.second)) << where;
}

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. After a
// failed open the caller therefore goes on with the handle as it is, and has to check it where
// that matters.
kv_index* Opened(const std::string& path, bool readOnly) {
  kv_options* options = kv_options_new();
  kv_options_set_read_only(options, readOnly ? 1 : 0);
  kv_index* index = nullptr;
  const cTakenStatus status = Take(kv_open(path.c_str(), options, &index));
  kv_options_free(options);
  EXPECT_EQ(status.mCode, KV_OK) << status.mMessage;
  return index;
}

TEST_F(IndexBoundsTest, TheBoundsAreThePointsOwnBoxThroughInsertsDeletesBuildsAndReopening) {
  for (const BoundsSpace& c : kSpaces) {
    SCOPED_TRACE(c.name);
    const cLayout layout(c.bits);
    std::mt19937_64 random(29);
    const std::string path = PathOf("t.tree");
    kv_options* options = kv_options_new();
    // The node size grows with the point: 4 bytes a point give 16 + 5 * 12 = 76, and the 138 bytes
    // of the widest space give 1416. So each space gets a tree of similar shape from the same 300
    // points.
    kv_options_set_node_size(options, 16 + 5 * (2 * layout.Bytes() + 4));  // about four boxes: several levels
    // Each space reuses the same two paths, so from the second round on both files already exist
    // and have to be replaced.
    kv_options_set_overwrite(options, 1);
    kv_index* index = nullptr;
    ASSERT_EQ(Take(kv_create(path.c_str(), static_cast<uint32_t>(c.bits.size()), c.bits.data(), options, &index)).mCode,
              KV_OK);
    std::vector<cStored> stored;
    ExpectBounds(index, layout, stored, "new");
    for (int32_t i = 0; i < 300; i++) {
      stored.push_back({layout.Random(random), i});
      ASSERT_EQ(Take(kv_insert_bytes(index, stored.back().mPoint.data(), i)).mCode, KV_OK);
      if (i % 37 == 0) ExpectBounds(index, layout, stored, "after insert " + std::to_string(i));
    }
    ExpectBounds(index, layout, stored, "after the inserts");
    // Makes sure the checks above ran on a tree with inner levels and not on a single leaf.
    ASSERT_GT(kv_height(index), 2u);
    ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);
    index = Opened(path, true);
    ExpectBounds(index, layout, stored, "reopened read-only");
    ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);

    std::vector<uint8_t> points;
    std::vector<int32_t> values;
    for (const cStored& s : stored) {
      points.insert(points.end(), s.mPoint.begin(), s.mPoint.end());
      values.push_back(s.mValue);
    }
    const std::string built = PathOf("built.tree");
    ASSERT_EQ(Take(kv_build_bytes(built.c_str(), static_cast<uint32_t>(c.bits.size()), c.bits.data(), values.size(),
                                  points.data(), values.data(), options)).mCode,
              KV_OK);
    kv_options_free(options);
    index = Opened(built, false);
    ExpectBounds(index, layout, stored, "bulk built");
    ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);

    // Deletes in a random order shrink the box to what is left, down to nothing.
    index = Opened(path, false);
    std::shuffle(stored.begin(), stored.end(), random);
    while (!stored.empty()) {
      uint64_t removed = 0;
      // Point and value together name one entry, so exactly one goes even where several share the
      // point. The list's last entry is dropped only after the call, which still reads its bytes.
      ASSERT_EQ(Take(kv_delete_bytes(index, stored.back().mPoint.data(), stored.back().mValue, &removed)).mCode, KV_OK);
      ASSERT_EQ(removed, 1u);
      stored.pop_back();
      // Checks at 299, 276 and so on down to 23 and 0 left; the last of these takes the helper's
      // path for an empty tree.
      if (stored.size() % 23 == 0) ExpectBounds(index, layout, stored, std::to_string(stored.size()) + " left");
    }
    ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);
  }
}

TEST_F(IndexBoundsTest, BadArgumentsAreRefusedAndLeaveTheCornersAlone) {
  kv_index* index = SmallIndex(PathOf("t.tree"), 100);
  uint64_t low[2] = {7, 7}, high[2] = {7, 7};
  int empty = 0;
  const cTakenStatus noIndex = Take(kv_bounds(nullptr, low, high, &empty));
  EXPECT_EQ(noIndex.mCode, KV_INVALID_ARGUMENT);
  // A refusal still sets `empty`, which was 0 before the call, so a caller who looks only at the
  // flag does not take the corners for a box.
  EXPECT_EQ(empty, 1);
  const cTakenStatus noCorner = Take(kv_bounds(index, low, nullptr, &empty));
  EXPECT_EQ(noCorner.mCode, KV_INVALID_ARGUMENT);
  EXPECT_EQ(noCorner.mMessage, "low or high corner: null");
  EXPECT_EQ(Take(kv_bounds(index, low, high, nullptr)).mCode, KV_OK);  // `empty` may be null
  EXPECT_EQ(low[0], 0u);
  EXPECT_EQ(high[0], 60u);
  EXPECT_EQ(high[1], 46u);
  ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);

  const uint32_t bits[] = {100};
  ASSERT_EQ(Take(kv_create(PathOf("wide.tree").c_str(), 1, bits, nullptr, &index)).mCode, KV_OK);
  const cTakenStatus words = Take(kv_bounds(index, low, high, &empty));
  EXPECT_EQ(words.mCode, KV_INVALID_ARGUMENT);
  // The corner still holds the 0 from the last call that succeeded.
  EXPECT_EQ(low[0], 0u);
  EXPECT_EQ(empty, 1);
  ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

TEST_F(IndexBoundsTest, ARootThatCannotBeReadIsCorruptionNamingIt) {
  // A tree of one leaf: its root is the first node slot.
  DamageNode(PathOf("t.tree"), SmallIndex(PathOf("t.tree"), 3), 0);
  // Opening succeeds although the root is damaged: the damage comes to light when the bounds call
  // reads the node.
  kv_index* index = Opened(PathOf("t.tree"), true);
  ASSERT_NE(index, nullptr);
  uint64_t low[2] = {7, 7}, high[2] = {7, 7};
  int empty = 0;
  const cTakenStatus status = Take(kv_bounds(index, low, high, &empty));
  EXPECT_EQ(status.mCode, KV_CORRUPTION);
  EXPECT_EQ(status.mMessage, PathOf("t.tree") + ": bounds: node 0: its record fails validation");
  EXPECT_EQ(empty, 1);
  EXPECT_EQ(low[0], 7u);
  ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

TEST_F(IndexBoundsTest, TheCppLayerGivesTheCornersOrNone) {
  kelvara::cIndex index;
  ASSERT_TRUE(kelvara::cIndex::Create(PathOf("t.tree"), {8, 32}, kelvara::cOptions(), index).Ok());
  std::vector<uint64_t> low, high;
  bool empty = false;
  ASSERT_TRUE(index.Bounds(low, high, empty).Ok());
  EXPECT_TRUE(empty);
  EXPECT_TRUE(low.empty() && high.empty());
  ASSERT_TRUE(index.InsertBatch({3, 900, 200, 5, 17, 70000}, {1, 2, 3}).Ok());
  ASSERT_TRUE(index.Bounds(low, high, empty).Ok());
  EXPECT_FALSE(empty);
  // Each corner mixes points: the lows 3 and 5 come from (3, 900) and (200, 5), the highs 200 and
  // 70000 from (200, 5) and (17, 70000).
  EXPECT_EQ(low, (std::vector<uint64_t>{3, 5}));
  EXPECT_EQ(high, (std::vector<uint64_t>{200, 70000}));
}

}  // namespace
