// The sort by one coordinate: stable, and on several threads it leaves every record where one thread does.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "bulk/cCoordinateOrder.h"

namespace {

// Records of 12 bytes: a coordinate of `length` bytes at offset 2, the record's position at offset 8.
std::vector<uint8_t> Records(size_t count, uint32_t length, uint64_t limit) {
  std::mt19937_64 random(count + length);
  std::vector<uint8_t> records(count * 12, 0);
  for (size_t i = 0; i < count; i++) {
    const uint64_t key = random() % limit;
    const uint32_t position = static_cast<uint32_t>(i);
    std::memcpy(&records[i * 12 + 2], &key, length);
    std::memcpy(&records[i * 12 + 8], &position, 4);
  }
  return records;
}

TEST(CoordinateOrder, ASortOnSeveralThreadsMovesEveryRecordAsOneThreadDoes) {
  struct SortCase {
    size_t count;
    uint32_t length;
    uint64_t limit;  // keys below it
  };
  // Shared sorts start at 2^17 records; small keys share their high bytes, whose passes are skipped.
  const SortCase kCases[] = {{300000, 4, 1ull << 32}, {200000, 5, 1000}, {140000, 2, 7}, {20, 4, 100}};
  for (const SortCase& c : kCases) {
    SCOPED_TRACE(std::to_string(c.count) + " records, " + std::to_string(c.length) + "-byte keys below " +
                 std::to_string(c.limit));
    const cCoordinateOrder order(12, 2, c.length);
    const std::vector<uint8_t> unsorted = Records(c.count, c.length, c.limit);
    std::vector<uint8_t> alone = unsorted, scratch(unsorted.size());
    order.Sort(alone.data(), scratch.data(), c.count, cThreadTeam(1));
    for (size_t i = 1; i < c.count; i++) {
      const int compared = order.Compare(&alone[(i - 1) * 12], &alone[i * 12]);
      uint32_t before = 0, after = 0;
      std::memcpy(&before, &alone[(i - 1) * 12 + 8], 4);
      std::memcpy(&after, &alone[i * 12 + 8], 4);
      ASSERT_TRUE(compared < 0 || (compared == 0 && before < after)) << "records " << i - 1 << " and " << i;
    }
    for (uint32_t threads : {2u, 3u, 8u}) {
      std::vector<uint8_t> shared = unsorted;
      order.Sort(shared.data(), scratch.data(), c.count, cThreadTeam(threads));
      EXPECT_TRUE(shared == alone) << threads << " threads";
    }
  }
}

}  // namespace
