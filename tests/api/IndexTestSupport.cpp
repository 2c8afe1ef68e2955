/*
 * Builds, queries and damages small trees for the suites, passing each status through Take, which
 * releases it, and checking its code at once.
 */
#include "api/IndexTestSupport.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

std::vector<tResult> QueryAll(kv_index* index, const std::vector<uint64_t>& low, const std::vector<uint64_t>& high) {
  cCollector collector{kv_dimension(index), {}};
  const cTakenStatus status = Take(kv_query(index, low.data(), high.data(), 0, cCollector::Visit, &collector, nullptr));
  EXPECT_EQ(status.mCode, KV_OK) << status.mMessage;
  return collector.mResults;
}

kv_index* SmallIndex(const std::string& path, uint32_t count) {
  kv_options* options = kv_options_new();
  kv_options_set_node_size(options, 128);
  kv_options_set_overwrite(options, 1);
  const uint32_t bits[] = {16, 16};
  kv_index* index = nullptr;
  const cTakenStatus created = Take(kv_create(path.c_str(), 2, bits, options, &index));
  kv_options_free(options);
  EXPECT_EQ(created.mCode, KV_OK) << created.mMessage;
  std::vector<uint64_t> points;
  std::vector<int32_t> values;
  for (uint32_t i = 0; i < count; i++) {
    // 61 and 47 share no factor, so points repeat only from i = 2867 on; i = 100 gives (39, 6).
    points.push_back(i % 61);
    points.push_back(i % 47);
    values.push_back(static_cast<int32_t>(i));
  }
  const cTakenStatus inserted = Take(kv_insert_batch(index, count, points.data(), values.data(), nullptr));
  EXPECT_EQ(inserted.mCode, KV_OK) << inserted.mMessage;
  return index;
}

void DamageNode(const std::string& path, kv_index* index, uint32_t node) {
  const uint32_t headerSize = 2048, nodeSize = kv_node_size(index);
  // Closed before the file is edited, so that the index can't write over the damage; the node size
  // had to be read earlier.
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
  std::string bytes = GetFile(path);
  // Slots follow the header: slot 3 of 128-byte nodes starts at 2048 + 384 = 2432.
  const size_t at = headerSize + static_cast<size_t>(node) * nodeSize;
  ASSERT_LT(at + 4, bytes.size());
  bytes.replace(at, 4, "\xFF\xFF\xFF\x7F");
  PutFile(path, bytes);
}
