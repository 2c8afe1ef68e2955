// kv_check: a sound tree passes, a tree whose leaf holds a point outside its parent's box is named, with
// the problem, and the check changes nothing.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "api/IndexTestSupport.h"
#include "kelvara_index.h"

namespace {

class IndexCheckTest : public TempDirTest {};

TEST_F(IndexCheckTest, ASoundTreePasses) {
  kv_index* index = SmallIndex(PathOf("t.tree"), 2000);
  EXPECT_EQ(kv_check(index), nullptr);
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
  EXPECT_EQ(Take(kv_check(nullptr)).mCode, KV_INVALID_ARGUMENT);
}

TEST_F(IndexCheckTest, APointOutsideItsBoxIsCorruptionNamedByTheCheck) {
  kv_index* index = SmallIndex(PathOf("t.tree"), 2000);
  const uint32_t headerSize = 2048, nodeSize = kv_node_size(index);
  ASSERT_GT(kv_height(index), 1u);
  ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);
  // The first coordinate of the first item of leaf 1, far beyond every point stored (they are below 61).
  std::string bytes = GetFile(PathOf("t.tree"));
  bytes.replace(headerSize + nodeSize + 4, 2, "\xFF\xFF");
  PutFile(PathOf("t.tree"), bytes);

  kv_options* options = kv_options_new();
  kv_options_set_read_only(options, 1);
  ASSERT_EQ(Take(kv_open(PathOf("t.tree").c_str(), options, &index)).mCode, KV_OK);
  kv_options_free(options);
  const cTakenStatus checked = Take(kv_check(index));
  EXPECT_EQ(checked.mCode, KV_CORRUPTION);
  EXPECT_NE(checked.mMessage.find("node 1"), std::string::npos) << checked.mMessage;
  EXPECT_EQ(Take(kv_check(index)).mMessage, checked.mMessage);  // the check changed nothing
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
  EXPECT_EQ(GetFile(PathOf("t.tree")), bytes);
}

}  // namespace
