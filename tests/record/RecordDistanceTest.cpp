// The two distance forms agree: on random point and box records of spaces where a machine word holds every
// distance, the multiword form gives the word form's distances, for every metric.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "record/cRecordDistance.h"
#include "record/cNodeRecord.h"

namespace {

#if defined(__SIZEOF_INT128__)
// The wider the key, the more pairs of space and metric pass the Fits test below; with the 64-bit
// fallback fewer of them are compared.
typedef unsigned __int128 tWordKey;
#else
typedef uint64_t tWordKey;
#endif

struct SpaceCase {
  std::vector<int32_t> bits;
};

// Each inner list gives the bit widths of one space's dimensions. They mix whole-byte widths with
// odd ones such as 3, 7 and 31, and include the full 64 bits.
const SpaceCase kSpaces[] = {{{32, 32}}, {{10, 20, 40}}, {{8}}, {{64}}, {{20, 20, 20, 20}}, {{3, 7, 16, 24, 31}}};

template <eDistanceMetric METRIC>
void ExpectFormsAgree(const cSpaceDescriptor& space, std::mt19937_64& random) {
  cRecordLayout layout;
  layout.Init(space);
  const uint32_t bits = cDistanceMetric::DistanceBits(METRIC, space);
  // A space whose distances need more bits than the word key offers is passed over without a
  // failure, as there is no word form to compare with.
  if (!cWordDistance<tWordKey, METRIC>::Fits(layout, bits)) return;
  const uint32_t words = cWideUnsigned::WordsFor(bits);
  // Writes one random coordinate per dimension into the record, lowest byte first, and the same
  // value into the tuple if one is given. A 10-bit 0x2A5 becomes the bytes A5 02. The slack behind
  // the tuple stays zero.
  auto draw = [&](std::vector<uint8_t>& record, cTuple* tuple) {
    record.assign(layout.GetTupleSize() + cNodeRecord::READ_SLACK, 0);
    for (uint32_t d = 0; d < space.GetDimension(); d++) {
      const uint32_t width = static_cast<uint32_t>(space.GetBitSize(d));
      // Shifting a 64-bit one by 64 is undefined, so the full width takes the raw draw.
      const uint64_t value = width == 64 ? random() : random() % (uint64_t{1} << width);
      for (uint32_t b = 0; b < layout.GetLength(d); b++) record[layout.GetOffset(d) + b] = static_cast<uint8_t>(value >> (8 * b));
      if (tuple != nullptr) {
        tuple->GetValue(d).SetInt(static_cast<uint32_t>(value));
        if (width > 32) tuple->GetValue(d).SetWord(1, static_cast<uint32_t>(value >> 32));
      }
    }
  };
  for (int round = 0; round < 200; round++) {
    cTuple point(&space);
    std::vector<uint8_t> pointRecord, low, high;
    draw(pointRecord, &point);
    draw(low, nullptr);
    draw(high, nullptr);
    for (uint32_t d = 0; d < space.GetDimension(); d++) {
      // Order the box corner by corner.
      for (uint32_t b = layout.GetLength(d); b-- > 0;) {
        // Bytes are compared from the highest down, and the first difference settles the order.
        // Low 0x01FF against high 0x0200 differs at the top byte, 01 below 02, so nothing is
        // swapped although FF exceeds 00. A swap exchanges the whole coordinate.
        const uint32_t at = layout.GetOffset(d) + b;
        if (low[at] == high[at]) continue;
        if (low[at] > high[at]) {
          for (uint32_t c = 0; c < layout.GetLength(d); c++) std::swap(low[layout.GetOffset(d) + c], high[layout.GetOffset(d) + c]);
        }
        break;
      }
    }
    std::vector<uint32_t> arena, wordOut(words), wideOut(words);
    cWordDistance<tWordKey, METRIC> word(layout, point, bits, arena);
    cWideDistance<METRIC> wide(layout, point, bits, arena);
    // Both forms write their distance as the same number of 32-bit words, which makes the results
    // comparable word by word.
    word.Write(word.ToPoint(low.data()), wordOut.data(), words);
    wide.Write(wide.ToPoint(low.data()), wideOut.data(), words);
    ASSERT_EQ(wordOut, wideOut) << "to a point, round " << round;
    word.Write(word.ToBox(low.data(), high.data()), wordOut.data(), words);
    wide.Write(wide.ToBox(low.data(), high.data()), wideOut.data(), words);
    ASSERT_EQ(wordOut, wideOut) << "to a box, round " << round;
    // A point inside the box is at distance 0 from it.
    wide.Write(wide.ToBox(pointRecord.data(), pointRecord.data()), wideOut.data(), words);
    // Both corners are the point itself, so the gap is 0 in each dimension, whichever metric
    // combines them.
    ASSERT_TRUE(cWideUnsigned::IsZero(wideOut.data(), words));
  }
}

TEST(RecordDistance, WideAndWordFormsGiveTheSameDistances) {
  // The fixed seed makes a failing round repeatable. One generator runs through all spaces and
  // metrics, so a new entry in kSpaces changes the draws of those after it.
  std::mt19937_64 random(7);
  for (const SpaceCase& c : kSpaces) {
    cSpaceDescriptor space(static_cast<uint32_t>(c.bits.size()), c.bits[0], 0);
    for (uint32_t d = 0; d < c.bits.size(); d++) space.SetBitSize(d, c.bits[d]);
    SCOPED_TRACE(c.bits.size());
    ExpectFormsAgree<eDistanceMetric::SQUARED_EUCLIDEAN>(space, random);
    ExpectFormsAgree<eDistanceMetric::MANHATTAN>(space, random);
    ExpectFormsAgree<eDistanceMetric::CHEBYSHEV>(space, random);
  }
}

}  // namespace
