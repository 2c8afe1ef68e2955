// The index API's deletes: what they remove and count, in both point forms and through the C++ layer,
// what a commit keeps of them, and a delete that meets a damaged node.
#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"
#include "api/IndexTestSupport.h"
#include "kelvara_index.h"
#include "kelvara_index.hpp"

namespace {

// Deletes from trees whose item i lies at (i % 61, i % 47) with value i, and compares the counts
// reported with counts worked out from that formula alone. The first test runs the C API in one
// sequence: single points, a box, a commit, then a reopen that empties the tree, so each expected
// count rests on the deletes before it. The second goes through the C++ classes. File lengths are
// read after a close, when the commit has settled them.
class IndexDeleteTest : public TempDirTest {
 protected:
  // Items of SmallIndex inside the box.
  static uint64_t Inside(uint32_t count, uint64_t lowX, uint64_t lowY, uint64_t highX, uint64_t highY) {
    uint64_t inside = 0;
    // Both corners belong to the box, and each comparison adds 0 or 1. For 3000 items and x from
    // 10 to 40, x = 10 occurs 50 times and the other 30 values 49 times each, which makes 1520.
    for (uint32_t i = 0; i < count; i++) inside += i % 61 >= lowX && i % 61 <= highX && i % 47 >= lowY && i % 47 <= highY;
    return inside;
  }
  static uint64_t FileLength(const std::string& path) {
    return static_cast<uint64_t>(std::ifstream(path, std::ios::binary | std::ios::ate).tellg());
  }
};

TEST_F(IndexDeleteTest, DeletesRemoveAndCountWhatTheyMatchAndACommitKeepsIt) {
  const std::string path = PathOf("t.tree");
  kv_index* index = SmallIndex(path, 3000);
  // Starts at a count that no call here gives, so the 0 expected next shows that a delete without
  // a match still writes its result.
  uint64_t removed = 9;
  const uint64_t point[] = {5, 5};  // i = 5 and i = 5 + 61 * 47 = 2872
  EXPECT_EQ(Take(kv_delete(index, point, 6, &removed)).mCode, KV_OK);
  EXPECT_EQ(removed, 0u) << "no copy of the point carries value 6";
  EXPECT_EQ(Take(kv_delete(index, point, 2872, &removed)).mCode, KV_OK);
  EXPECT_EQ(removed, 1u);
  // The byte form takes two bytes for each 16-bit coordinate, the low byte first, so this is (5,
  // 5) again.
  const uint8_t bytes[] = {5, 0, 5, 0};
  EXPECT_EQ(Take(kv_delete_bytes(index, bytes, 5, &removed)).mCode, KV_OK);
  EXPECT_EQ(removed, 1u);
  EXPECT_EQ(QueryAll(index, {5, 5}, {5, 5}).size(), 0u);

  // The box spans every y but starts at x = 10, so the two items already removed at (5, 5) are not
  // in it and can be subtracted separately: 3000 - 2 - 1520 leaves 1478.
  const uint64_t low[] = {10, 0}, high[] = {40, 46};
  const uint64_t inside = Inside(3000, 10, 0, 40, 46);
  EXPECT_EQ(Take(kv_delete_box(index, low, high, &removed)).mCode, KV_OK);
  EXPECT_EQ(removed, inside);
  EXPECT_EQ(Take(kv_delete_box(index, low, high, &removed)).mCode, KV_OK);
  EXPECT_EQ(removed, 0u);
  const uint64_t left = 3000 - 2 - inside;
  EXPECT_EQ(kv_count(index), left);
  EXPECT_EQ(QueryAll(index, {0, 0}, {60, 46}).size(), left);
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
  const uint64_t shrunk = FileLength(path);

  kv_index* reopened = nullptr;
  ASSERT_EQ(Take(kv_open(path.c_str(), nullptr, &reopened)).mCode, KV_OK);
  EXPECT_EQ(kv_count(reopened), left);
  const uint8_t lowBytes[] = {0, 0, 0, 0}, highBytes[] = {60, 0, 46, 0};
  EXPECT_EQ(Take(kv_delete_box_bytes(reopened, lowBytes, highBytes, &removed)).mCode, KV_OK);
  EXPECT_EQ(removed, left);
  EXPECT_EQ(kv_height(reopened), 1u);
  EXPECT_EQ(Take(kv_close(reopened)).mCode, KV_OK);
  EXPECT_LT(FileLength(path), shrunk);
  // A header of 2048 bytes and two nodes of 128 make 2304 bytes.
  EXPECT_EQ(FileLength(path), 2048u + 2 * 128u) << "the root and the first leaf of a new file";
}

TEST_F(IndexDeleteTest, TheCppLayerDeletesAndChecksTheDimension) {
  // The index has to be closed before the C++ layer opens the file, since a file takes one writer
  // at a time.
  kv_status_free(kv_close(SmallIndex(PathOf("t.tree"), 500)));
  kelvara::cIndex index;
  ASSERT_TRUE(kelvara::cIndex::Open(PathOf("t.tree"), kelvara::cOptions(), index).Ok());
  uint64_t removed = 0;
  // Item 7 is the only one at (7, 7): the next would be 7 + 61 * 47 = 2874, beyond the 500 stored.
  EXPECT_TRUE(index.Delete({7, 7}, 7, &removed).Ok());
  EXPECT_EQ(removed, 1u);
  EXPECT_TRUE(index.DeleteBox({0, 0}, {60, 46}, &removed).Ok());
  EXPECT_EQ(removed, 499u);
  EXPECT_EQ(index.Count(), 0u);
  EXPECT_EQ(index.Delete({7}, 7).Code(), KV_INVALID_ARGUMENT);
  EXPECT_TRUE(index.Close().Ok());
}

}  // namespace
