// kv_rollback: a close that leaves the file byte for byte at its last commit, whatever changed since.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "TestSupport.h"
#include "api/IndexTestSupport.h"
#include "kelvara_index.h"

namespace {

// Commits a small tree, changes it through a second open and rolls back, then compares the file
// with the bytes it had at the commit. The cases of the table go back to the commit of a close,
// the last test to that of a flush. Bytes are read only while no index has the file open.
class IndexRollbackTest : public TempDirTest {
 protected:
  std::string Bytes(const std::string& name) const {
    // Binary mode keeps the platform from translating line ends, which would spoil a comparison
    // byte for byte. A file that cannot be opened gives an empty string.
    std::ifstream file(PathOf(name), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }
  kv_index* OpenIndex(bool readOnly) {
    kv_options* options = kv_options_new();
    kv_options_set_read_only(options, readOnly ? 1 : 0);
    kv_options_set_cache_rows(options, 1, 1);  // every change reaches the file before the rollback
    kv_index* index = nullptr;
    const cTakenStatus opened = Take(kv_open(PathOf("t.tree").c_str(), options, &index));
    kv_options_free(options);
    // An ASSERT would not compile here, since it returns without a value; the caller gets whatever
    // kv_open left in index.
    EXPECT_EQ(opened.mCode, KV_OK) << opened.mMessage;
    return index;
  }
};

struct RollbackCase {
  const char* name;
  std::function<void(kv_index*)> change;
};

void InsertMany(kv_index* index) {
  for (uint64_t i = 0; i < 2000; i++) {
    // The points run to (13993, 25987), so the remainder never takes effect and the 2000 points of
    // one call all differ. Most lie far outside the 61 by 47 area of SmallIndex; a second call
    // stores a second copy of each.
    const uint64_t point[] = {i * 7 % 65536, i * 13 % 65536};
    ASSERT_EQ(Take(kv_insert(index, point, static_cast<int32_t>(i))).mCode, KV_OK);
  }
}

void DeleteABox(kv_index* index) {
  // Covers part of the SmallIndex area and also the points of InsertMany for i = 0 to 3, such as
  // (21, 39).
  const uint64_t low[] = {0, 0}, high[] = {30, 40};
  ASSERT_EQ(Take(kv_delete_box(index, low, high, nullptr)).mCode, KV_OK);
}

const RollbackCase kCases[] = {
    {"nothing", [](kv_index*) {}},
    {"inserts that grow the tree", InsertMany},
    {"a box delete", DeleteABox},
    {"a box delete and inserts", [](kv_index* index) {
       DeleteABox(index);
       InsertMany(index);
     }},
};

TEST_F(IndexRollbackTest, TheFileIsAsTheLastCommitLeftIt) {
  for (const RollbackCase& c : kCases) {
    ASSERT_EQ(Take(kv_close(SmallIndex(PathOf("t.tree"), 300))).mCode, KV_OK);
    const std::string committed = Bytes("t.tree");
    kv_index* index = OpenIndex(false);
    c.change(index);
    const cTakenStatus rolled = Take(kv_rollback(index));
    EXPECT_EQ(rolled.mCode, KV_OK) << c.name << ": " << rolled.mMessage;
    const std::string after = Bytes("t.tree");
    // Finds the first offset where the two differ, so a failure prints a position instead of two
    // binary files. Equal sizes and an offset at the end together mean equal bytes.
    size_t at = 0;
    while (at < after.size() && at < committed.size() && after[at] == committed[at]) at++;
    EXPECT_EQ(after.size(), committed.size()) << c.name;
    EXPECT_EQ(at, committed.size()) << c.name;
    EXPECT_FALSE(std::ifstream(PathOf("t.tree.journal")).good()) << c.name;
  }
}

TEST_F(IndexRollbackTest, AFlushIsTheCommitItGoesBackTo) {
  // The same commit closed at once, for its bytes: an open index holds its file from other readers on Windows.
  kv_index* twin = SmallIndex(PathOf("twin.tree"), 300);
  // The twin gets the same calls as t.tree up to the flush, so the comparison also relies on equal
  // calls writing equal bytes.
  InsertMany(twin);
  ASSERT_EQ(Take(kv_flush(twin)).mCode, KV_OK);
  ASSERT_EQ(Take(kv_close(twin)).mCode, KV_OK);
  const std::string committed = Bytes("twin.tree");
  kv_index* index = SmallIndex(PathOf("t.tree"), 300);
  InsertMany(index);
  ASSERT_EQ(Take(kv_flush(index)).mCode, KV_OK);
  // From here on nothing is committed: the second copies and the box delete have to vanish.
  InsertMany(index);
  DeleteABox(index);
  EXPECT_EQ(Take(kv_rollback(index)).mCode, KV_OK);
  EXPECT_TRUE(Bytes("t.tree") == committed);  // byte for byte
  index = OpenIndex(true);
  // 300 items and the 2000 of the first InsertMany, the only one before the flush.
  EXPECT_EQ(kv_count(index), 2300u);
  EXPECT_EQ(Take(kv_check(index)).mCode, KV_OK);
  EXPECT_EQ(Take(kv_rollback(index)).mCode, KV_OK);  // read-only: a plain close
  EXPECT_EQ(Take(kv_rollback(nullptr)).mCode, KV_OK);
}

}  // namespace
