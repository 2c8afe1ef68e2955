/*
 * Exercises leaf items the way a host does: make one for a header, set or randomise coordinates by
 * index, delete it. The checks look past the handle at the tuple and the stored value. An item
 * uses the header's own space descriptor, so the header has to outlive it and needs its space
 * before the item is made. An item made without a header stays unbound, with no coordinates, until
 * it is resized to one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ItemRecordSupport.h"
#include "header/cRTreeHeader.h"
#include "node/cRTreeLeafItem.h"
#include "common/cBitString.h"
#include "kelvara.h"

namespace {

// A host's view: handles only, with the objects behind them at hand for the checks.
class LeafItemExportTest : public ::testing::Test {
 protected:
  // The two widths differ on purpose: 10 and 20 bits show which coordinate a call reached, by
  // where the value is cut off.
  LeafItemExportTest() {
    mHeader.CreateSpaceDescriptor(2, 10);
    mHeader.GetSpaceDescriptor()->SetBitSize(1, 20);
  }

  kelvara_header* Handle() { return reinterpret_cast<kelvara_header*>(&mHeader); }
  static cRTreeLeafItem* Object(kelvara_leafitem* item) { return reinterpret_cast<cRTreeLeafItem*>(item); }
  static uint32_t Word0(kelvara_leafitem* item, uint32_t order) {
    return Object(item)->GetTuple().GetValue(order).GetWord(0);
  }

  cRTreeHeader mHeader;
};

TEST_F(LeafItemExportTest, NewItemIsTheZeroPointOfTheHeadersSpace) {
  kelvara_leafitem* item = f_leafitem(Handle());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(Object(item)->GetTuple().GetSpaceDescriptor(), mHeader.GetSpaceDescriptor());
  // 10 bits round up to 2 bytes and 20 bits to 3; with the 4-byte value that makes 9.
  EXPECT_EQ(Object(item)->GetSize(), 9u);
  EXPECT_EQ(Word0(item, 0), 0u);
  EXPECT_EQ(Word0(item, 1), 0u);
  EXPECT_EQ(Object(item)->mData, 0);
  f_leafitem_delete(item);
}

struct SetIntCase {
  int32_t index;
  int32_t value;
  uint32_t coordinate;  // the one that changes
  uint32_t stored;
};

// An index outside the dimension, above or below, falls back to coordinate 0, unlike the header's
// SetBitSize, which ignores it. A value is cut to the coordinate's width: -1 becomes 1023 in 10
// bits and 0xFFFFF in 20.
TEST_F(LeafItemExportTest, SetIntAddressesACoordinateAndClampsTheIndex) {
  const SetIntCase cases[] = {
      {0, 7, 0, 7},
      {1, 0x12345, 1, 0x12345},
      {2, 7, 0, 7},
      {-1, 9, 0, 9},
      {0, -1, 0, 1023},
      {1, -1, 1, 0xFFFFF},
  };
  for (const auto& c : cases) {
    kelvara_leafitem* item = f_leafitem(Handle());
    f_leafitem_GetTuple_GetValue_SetInt(item, c.index, c.value);
    EXPECT_EQ(Word0(item, c.coordinate), c.stored) << "index " << c.index << " value " << c.value;
    EXPECT_EQ(Word0(item, 1 - c.coordinate), 0u) << "index " << c.index << " value " << c.value;
    f_leafitem_delete(item);
  }
}

TEST_F(LeafItemExportTest, SetIntOnAWideCoordinateChangesOnlyItsLowWord) {
  mHeader.CreateSpaceDescriptor(1, 40);
  kelvara_leafitem* item = f_leafitem(Handle());
  // A 40-bit coordinate spans two words, with its top 8 bits in word 1. SetInt takes 32 bits, so
  // the marker 0x8 must survive, and -1 is not sign-extended into it.
  Object(item)->GetTuple().GetValue(0).SetWord(1, 0x8);
  f_leafitem_GetTuple_GetValue_SetInt(item, 0, -1);
  EXPECT_EQ(Word0(item, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Object(item)->GetTuple().GetValue(0).GetWord(1), 0x8u);
  f_leafitem_delete(item);
}

// The random words a coordinate of `bits` bits receives after seeding with `seed`.
uint32_t RandomWord(unsigned seed, uint32_t bits) {
  std::srand(seed);
  cBitString number(bits);
  number.GenerateRandom();
  return number.GetWord(0);
}

struct RandomCase {
  int32_t index;
  uint32_t coordinate;  // the one that changes
  uint32_t bits;        // its width
};

TEST_F(LeafItemExportTest, GenerateRandomFillsTheAddressedCoordinateFromRand) {
  const RandomCase cases[] = {{1, 1, 20}, {0, 0, 10}, {5, 0, 10}};
  for (const auto& c : cases) {
    kelvara_leafitem* item = f_leafitem(Handle());
    // Seeding right before the call makes the result repeatable: RandomWord seeds again with 11
    // and draws for the same width, so both consume the same rand sequence. Index 5 lands on
    // coordinate 0 and is therefore compared at 10 bits.
    std::srand(11);
    f_leafitem_GetTuple_GetValue_GenerateRandom(item, c.index);
    EXPECT_EQ(Word0(item, c.coordinate), RandomWord(11, c.bits)) << "index " << c.index;
    EXPECT_EQ(Word0(item, 1 - c.coordinate), 0u) << "index " << c.index;
    f_leafitem_delete(item);
  }
}

TEST_F(LeafItemExportTest, ResizedUnboundItemBehavesLikeANewOne) {
  kelvara_leafitem* unbound = f_leafitem1();
  ASSERT_NE(unbound, nullptr);
  EXPECT_EQ(Object(unbound)->GetSize(), 4u);
  EXPECT_EQ(Object(unbound)->mData, 0);
  f_leafitem_Resize(unbound, Handle());
  kelvara_leafitem* made = f_leafitem(Handle());

  EXPECT_EQ(Object(unbound)->GetTuple().GetSpaceDescriptor(), mHeader.GetSpaceDescriptor());
  EXPECT_EQ(Object(unbound)->GetSize(), Object(made)->GetSize());
  for (kelvara_leafitem* item : {unbound, made}) {
    f_leafitem_GetTuple_GetValue_SetInt(item, 0, 677);
    // 677 fits in 10 bits and 65538 in 20, so neither is cut and the records compare complete
    // values.
    f_leafitem_GetTuple_GetValue_SetInt(item, 1, (1 << 16) + 2);
  }
  EXPECT_EQ(RecordOf(*Object(unbound)), RecordOf(*Object(made)));
  f_leafitem_delete(unbound);
  f_leafitem_delete(made);
}

TEST_F(LeafItemExportTest, MissingHeaderOrSpaceIsHarmless) {
  EXPECT_EQ(f_leafitem(nullptr), nullptr);
  cRTreeHeader spaceless;
  EXPECT_EQ(f_leafitem(reinterpret_cast<kelvara_header*>(&spaceless)), nullptr);

  kelvara_leafitem* item = f_leafitem1();
  f_leafitem_Resize(item, nullptr);
  f_leafitem_Resize(item, reinterpret_cast<kelvara_header*>(&spaceless));
  // Four bytes is the value alone: neither refused resize bound the item to a space.
  EXPECT_EQ(Object(item)->GetSize(), 4u);
  f_leafitem_delete(item);
  f_leafitem_delete(nullptr);
}

TEST_F(LeafItemExportTest, CoordinateCallsOnAnUnboundItemDoNothing) {
  kelvara_leafitem* item = f_leafitem1();
  f_leafitem_GetTuple_GetValue_SetInt(item, 0, 5);
  f_leafitem_GetTuple_GetValue_GenerateRandom(item, 3);
  EXPECT_EQ(Object(item)->GetTuple().GetDimension(), 0u);
  EXPECT_EQ(Object(item)->GetSize(), 4u);
  f_leafitem_delete(item);
}

}  // namespace
