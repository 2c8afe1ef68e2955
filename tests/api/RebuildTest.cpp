// kv_rebuild: a tree file repacked in its place holds the same points in fewer nodes and passes the check;
// a rebuild that fails anywhere (a write, a read, the sync, a damaged tree, a holder) leaves the file byte
// for byte as it was and nothing beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "TestSupport.h"
#include "api/IndexTestSupport.h"
#include "kelvara_index.hpp"
#include "platform/cFaultInjector.h"

namespace {

// A stored point in the byte form, with its value.
typedef std::pair<std::vector<uint8_t>, int32_t> tStored;

class RebuildTest : public TempDirTest {
 protected:
  // A file built by inserts in the space `bits` with the default nodes (30 boxes each): `count` random
  // points, a tenth of them stored twice, and a third of them deleted again, so that its nodes are far from full.
  static void InsertBuilt(const char* path, const std::vector<uint32_t>& bits, uint32_t count, uint32_t seed) {
    kv_index* index = nullptr;
    const cTakenStatus created = Take(kv_create(path, static_cast<uint32_t>(bits.size()), bits.data(), nullptr, &index));
    ASSERT_EQ(created.mCode, KV_OK) << created.mMessage;
    std::mt19937_64 random(seed);
    const uint32_t pointBytes = kv_point_bytes(index);
    std::vector<uint8_t> point(pointBytes);
    std::vector<std::vector<uint8_t>> deleted;
    for (uint32_t i = 0; i < count; i++) {
      if (i % 10 != 9) {
        uint8_t* at = point.data();
        for (uint32_t width : bits) {
          for (uint32_t b = 0; b < width; b += 8) {
            const uint32_t left = std::min(8u, width - b);
            *at++ = static_cast<uint8_t>(random() & ((1u << left) - 1));
          }
        }
      }
      ASSERT_EQ(Take(kv_insert_bytes(index, point.data(), static_cast<int32_t>(i))).mCode, KV_OK);
      if (i % 3 == 0) deleted.push_back(point);
    }
    for (size_t i = 0; i < deleted.size(); i++) {
      ASSERT_EQ(Take(kv_delete_bytes(index, deleted[i].data(), static_cast<int32_t>(3 * i), nullptr)).mCode, KV_OK);
    }
    ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);
  }

  // Every stored point with its value, sorted; the tree passes its check.
  static std::vector<tStored> Contents(const char* path) {
    kv_index* index = nullptr;
    EXPECT_EQ(Take(kv_open(path, nullptr, &index)).mCode, KV_OK);
    if (index == nullptr) return {};
    struct cGather {
      uint32_t mBytes;
      std::vector<tStored> mStored;
      static int Visit(void* context, const uint8_t* point, int32_t value) {
        cGather& self = *static_cast<cGather*>(context);
        self.mStored.emplace_back(std::vector<uint8_t>(point, point + self.mBytes), value);
        return 0;
      }
    } gather{kv_point_bytes(index), {}};
    const std::vector<uint8_t> low(gather.mBytes, 0);
    EXPECT_EQ(kv_check(index), nullptr);
    // Bits above a coordinate's width in the high corner are refused; so the corner is the stored maxima.
    std::vector<uint8_t> top(gather.mBytes, 0);
    for (uint32_t d = 0, at = 0; d < kv_dimension(index); d++) {
      const uint32_t bits = kv_bits(index, d);
      for (uint32_t b = 0; b < bits; b += 8) top[at++] = static_cast<uint8_t>((1u << std::min(8u, bits - b)) - 1);
    }
    EXPECT_EQ(Take(kv_query_bytes(index, low.data(), top.data(), 0, cGather::Visit, &gather, nullptr)).mCode, KV_OK);
    EXPECT_EQ(gather.mStored.size(), kv_count(index));
    EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
    std::sort(gather.mStored.begin(), gather.mStored.end());
    return gather.mStored;
  }

  // Names in the directory besides `path`.
  static std::vector<std::string> Debris(const char* path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      // The commit counter beside the file is the readers', not a build's.
      if (name != path && name != std::string(path) + ".counter") names.push_back(name);
    }
    return names;
  }
};

TEST_F(RebuildTest, ARebuiltTreeHoldsTheSamePointsInFewerNodes) {
  struct SpaceCase {
    std::vector<uint32_t> bits;
    uint32_t count;
  };
  const SpaceCase kSpaces[] = {{{16, 16}, 3000}, {{13, 40, 7}, 2000}, {{100}, 1500}, {{3, 3}, 2000}};
  for (const SpaceCase& space : kSpaces) {
    SCOPED_TRACE("space of " + std::to_string(space.bits.size()) + " dimensions, " + std::to_string(space.bits[0]) +
                 " bits first");
    std::filesystem::remove("t.tree");
    InsertBuilt("t.tree", space.bits, space.count, space.count);
    const std::vector<tStored> before = Contents("t.tree");
    const uintmax_t insertBuilt = std::filesystem::file_size("t.tree");
    uint64_t points = 0;
    ASSERT_EQ(Take(kv_rebuild("t.tree", nullptr, &points)).mCode, KV_OK);
    EXPECT_EQ(points, before.size());
    EXPECT_EQ(Contents("t.tree"), before);
    const uintmax_t packed = std::filesystem::file_size("t.tree");
    EXPECT_LT(packed, insertBuilt);
    // Half-full leaves again, through the C++ layer; the same points.
    kelvara::cOptions half;
    half.mFill = 0.5;
    ASSERT_TRUE(kelvara::cBuilder::Rebuild("t.tree", half).Ok());
    EXPECT_EQ(Contents("t.tree"), before);
    EXPECT_GT(std::filesystem::file_size("t.tree"), packed);
    EXPECT_EQ(Debris("t.tree"), std::vector<std::string>());
  }
}

TEST_F(RebuildTest, ARebuiltTreeTakesInsertsAndDeletes) {
  InsertBuilt("t.tree", {16, 16}, 2000, 5);
  ASSERT_EQ(Take(kv_rebuild("t.tree", nullptr, nullptr)).mCode, KV_OK);
  kv_index* index = nullptr;
  ASSERT_EQ(Take(kv_open("t.tree", nullptr, &index)).mCode, KV_OK);
  const uint64_t stored = kv_count(index);
  for (uint64_t i = 0; i < 500; i++) {
    const uint64_t point[2] = {i * 131 % 65536, i * 257 % 65536};
    ASSERT_EQ(Take(kv_insert(index, point, -1)).mCode, KV_OK);
  }
  const uint64_t low[2] = {0, 0}, high[2] = {65535, 65535};
  uint64_t removed = 0;
  ASSERT_EQ(Take(kv_delete_box(index, low, high, &removed)).mCode, KV_OK);
  EXPECT_EQ(removed, stored + 500);
  EXPECT_EQ(kv_check(index), nullptr);
  ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

TEST_F(RebuildTest, AFailedRebuildLeavesTheFileByteForByte) {
  struct FaultCase {
    cFaultInjector::eFault fault;
    uint32_t skip;
    const char* where;
  };
  // 100,000 points of 8 bytes and a 1 MiB sort: a run spills while the tree is read and the rest at the
  // end, the merge reads them back, the new tree's slots go out in one write, then its header and one sync.
  const FaultCase kFaults[] = {{cFaultInjector::FAIL_WRITE, 0, "the run spilled while reading"},
                               {cFaultInjector::SHORT_WRITE, 1, "the last run"},
                               {cFaultInjector::FAIL_READ, 0, "opening the tree"},
                               {cFaultInjector::FAIL_READ, 100, "reading the tree's nodes"},
                               {cFaultInjector::FAIL_WRITE, 2, "the new tree's slots"},
                               {cFaultInjector::FAIL_WRITE, 3, "the new tree's header"},
                               {cFaultInjector::FAIL_SYNC, 0, "the sync before the rename"}};
  InsertBuilt("t.tree", {16, 16}, 150000, 7);
  const std::string before = GetFile("t.tree");
  kelvara::cOptions options;
  options.mSortMemory = 1;
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.where);
    cFaultInjector::Arm(c.fault, c.skip, 1);
    const kelvara::cStatus status = kelvara::cBuilder::Rebuild("t.tree", options);
    EXPECT_FALSE(cFaultInjector::IsArmed()) << "the fault never struck";
    cFaultInjector::Disarm();
    EXPECT_EQ(status.Code(), KV_IO_ERROR) << status.Message();
    EXPECT_TRUE(GetFile("t.tree") == before);
    EXPECT_EQ(Debris("t.tree"), std::vector<std::string>());
  }
}

TEST_F(RebuildTest, AHeldDamagedOrMissingFileIsRefusedAndLeftAsItWas) {
  InsertBuilt("t.tree", {16, 16}, 2000, 11);
  const std::string before = GetFile("t.tree");
  for (int readOnly : {0, 1}) {
    kv_options* options = kv_options_new();
    kv_options_set_read_only(options, readOnly);
    kv_index* holder = nullptr;
    ASSERT_EQ(Take(kv_open("t.tree", options, &holder)).mCode, KV_OK);
    kv_options_free(options);
    EXPECT_EQ(Take(kv_rebuild("t.tree", nullptr, nullptr)).mCode, KV_BUSY);
    ASSERT_EQ(Take(kv_close(holder)).mCode, KV_OK);
    EXPECT_TRUE(GetFile("t.tree") == before);
  }
  // A leaf whose item count is beyond any capacity: the walk meets it, and nothing is built.
  std::string damaged = before;
  kv_index* index = nullptr;
  ASSERT_EQ(Take(kv_open("t.tree", nullptr, &index)).mCode, KV_OK);
  const uint32_t nodeSize = kv_node_size(index);
  ASSERT_EQ(Take(kv_close(index)).mCode, KV_OK);
  const size_t leaf = 2048 + nodeSize;  // node 1, the first leaf of a new tree
  damaged.replace(leaf, 2, "\xFF\x7F");
  PutFile("t.tree", damaged);
  const cTakenStatus refused = Take(kv_rebuild("t.tree", nullptr, nullptr));
  EXPECT_EQ(refused.mCode, KV_CORRUPTION) << refused.mMessage;
  EXPECT_TRUE(GetFile("t.tree") == damaged);

  kv_options* badFill = kv_options_new();
  kv_options_set_fill(badFill, 0.0);
  EXPECT_EQ(Take(kv_rebuild("t.tree", badFill, nullptr)).mCode, KV_INVALID_ARGUMENT);
  kv_options_free(badFill);
  EXPECT_EQ(Take(kv_rebuild(nullptr, nullptr, nullptr)).mCode, KV_INVALID_ARGUMENT);
  EXPECT_NE(Take(kv_rebuild("missing.tree", nullptr, nullptr)).mCode, KV_OK);
  EXPECT_FALSE(std::filesystem::exists("missing.tree"));
  EXPECT_EQ(Debris("t.tree"), std::vector<std::string>());
}

}  // namespace
