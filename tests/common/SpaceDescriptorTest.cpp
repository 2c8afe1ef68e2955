/*
 * Checks the description of a space, a dimension count with a bit size for each dimension: the
 * byte and maximum values derived from it, access outside the dimension, copying, and its stored
 * record. The record is a four-byte dimension followed by four bytes for each bit size, and a
 * failed read must leave the space as it was.
 */
#include <gtest/gtest.h>

#include "RecordSupport.h"
#include "ValueSupport.h"
#include "common/cSpaceDescriptor.h"

TEST(BitsToBytes, RoundsUpToWholeBytes) {
  const struct { uint32_t bits, bytes; } cases[] = {{0, 0}, {1, 1}, {8, 1}, {9, 2}, {32, 4}, {33, 5}};
  for (const auto& c : cases) EXPECT_EQ(BitsToBytes(c.bits), c.bytes) << c.bits << " bits";
}

TEST(SpaceDescriptor, ConstructorGivesEveryDimensionTheSameBitSize) {
  const cSpaceDescriptor space(3, 12, 7);
  EXPECT_EQ(space.GetDimension(), 3u);
  for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(space.GetBitSize(i), 12) << "dimension " << i;
}

TEST(SpaceDescriptor, ByteSumAddsTheBytesOfEveryDimension) {
  // Each dimension is rounded up by itself: 1 + 2 + 5 = 8 bytes, where the 43 bits together would
  // fit in 6.
  EXPECT_EQ(MakeSpace({1, 9, 33}).GetByteSum(), 8u);
  EXPECT_EQ(cSpaceDescriptor().GetByteSum(), 0u);
}

TEST(SpaceDescriptor, OrdersOutsideTheDimensionAreIgnoredAndReadAsZeroBits) {
  cSpaceDescriptor space = MakeSpace({10, 20});
  // Order 2 is one past the last dimension, so the 5 is dropped and both getters answer 0.
  space.SetBitSize(2, 5);
  EXPECT_EQ(space.GetBitSize(0), 10);
  EXPECT_EQ(space.GetBitSize(1), 20);
  EXPECT_EQ(space.GetBitSize(2), 0);
  EXPECT_EQ(space.GetMaxValue(2), 0u);
}

TEST(SpaceDescriptor, MaxValueIsTheLowWordOfTheValueRange) {
  // From 32 bits on the low word is all ones. These widths matter because shifting a 32-bit value
  // by 32 or more is undefined in C++.
  const struct { int32_t bits; uint32_t max; } cases[] = {
      {1, 1}, {10, 1023}, {31, 0x7FFFFFFF}, {32, 0xFFFFFFFF}, {40, 0xFFFFFFFF}, {63, 0xFFFFFFFF}};
  for (const auto& c : cases) EXPECT_EQ(MakeSpace({c.bits}).GetMaxValue(0), c.max) << c.bits << " bits";
}

TEST(SpaceDescriptor, CopyHasItsOwnBitSizes) {
  cSpaceDescriptor original = MakeSpace({3, 4});
  const cSpaceDescriptor copy(original);
  // Changing the original after the copy would show through if the two shared their bit sizes.
  original.SetBitSize(0, 30);
  EXPECT_EQ(copy.GetDimension(), 2u);
  EXPECT_EQ(copy.GetBitSize(0), 3);
  EXPECT_EQ(copy.GetBitSize(1), 4);
}

TEST(SpaceDescriptorRecord, HoldsTheDimensionThenOneWordPerBitSize) {
  cCharStream stream;
  ASSERT_TRUE(MakeSpace({1, 9, 33}).Write(&stream));
  EXPECT_EQ(WrittenBytes(stream), (Bytes{3, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 33, 0, 0, 0}));

  cCharStream empty;
  ASSERT_TRUE(cSpaceDescriptor().Write(&empty));
  EXPECT_EQ(WrittenBytes(empty), (Bytes{0, 0, 0, 0}));
}

TEST(SpaceDescriptorRecord, ReadTakesTheStoredDimensionAndBitSizes) {
  // One record is read over a smaller, an equal and a larger space, so neither the old dimension
  // nor the old bit sizes may survive.
  const struct { const char* name; cSpaceDescriptor before; } cases[] = {
      {"empty", cSpaceDescriptor()}, {"same dimension", MakeSpace({7, 7})}, {"other dimension", MakeSpace({1, 2, 3})}};
  for (const auto& c : cases) {
    cSpaceDescriptor space(c.before);
    cCharStream stream;
    Load(stream, {2, 0, 0, 0, 10, 0, 0, 0, 40, 0, 0, 0});
    EXPECT_TRUE(space.Read(&stream)) << c.name;
    EXPECT_EQ(space.GetDimension(), 2u) << c.name;
    EXPECT_EQ(space.GetBitSize(0), 10) << c.name;
    EXPECT_EQ(space.GetBitSize(1), 40) << c.name;
  }
}

TEST(SpaceDescriptorRecord, ReadOfARecordLongerThanTheStreamFailsWithoutChange) {
  // Dimension 3 needs 4 + 3 * 4 = 16 bytes and the cut record has 12. For 0xFFFFFFFF the same sum
  // wraps to 0 in 32 bits, so a length check in that width would let it pass.
  const struct { const char* name; Bytes bytes; } cases[] = {
      {"no dimension", {}},
      {"cut dimension", {2, 0}},
      {"cut bit sizes", {3, 0, 0, 0, 10, 0, 0, 0, 40, 0, 0, 0}},
      {"absurd dimension", {0xFF, 0xFF, 0xFF, 0xFF}}};
  for (const auto& c : cases) {
    cSpaceDescriptor space = MakeSpace({5, 6});
    cCharStream stream;
    Load(stream, c.bytes);
    EXPECT_FALSE(space.Read(&stream)) << c.name;
    // The old values must still be there, so the record's length has to be known to suffice before
    // the space is changed.
    EXPECT_EQ(space.GetDimension(), 2u) << c.name;
    EXPECT_EQ(space.GetBitSize(0), 5) << c.name;
    EXPECT_EQ(space.GetBitSize(1), 6) << c.name;
  }
}

TEST(SpaceDescriptorRecord, ReadOfDimensionZeroLeavesAnEmptySpace) {
  cSpaceDescriptor space = MakeSpace({5, 6});
  cCharStream stream;
  Load(stream, {0, 0, 0, 0});
  EXPECT_TRUE(space.Read(&stream));
  EXPECT_EQ(space.GetDimension(), 0u);
  EXPECT_EQ(space.GetBitSize(0), 0);
}
