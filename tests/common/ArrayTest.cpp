/*
 * Pins down the storage rules of the growable array: capacity moves in steps of eight, a smaller
 * non-zero size keeps the block, zero releases it, and an inline buffer can serve small sizes.
 */
#include <gtest/gtest.h>

#include "common/cArray.h"

TEST(Array, GrowsInStepsOfEightAndReleasesAtZero) {
  cArray<int> array;
  array.Resize(1);
  EXPECT_EQ(array.Capacity(), 8u);
  array.Resize(9);
  EXPECT_EQ(array.Capacity(), 16u);
  array.Resize(3);
  EXPECT_EQ(array.Capacity(), 16u);
  EXPECT_EQ(array.Count(), 3u);
  array.Resize(0);
  EXPECT_EQ(array.Capacity(), 0u);
  EXPECT_EQ(array.GetArray(), nullptr);
}

TEST(Array, GrowthKeepsOldElementsOnlyOnRequest) {
  cArray<int> array;
  array.Resize(2);
  array[0] = 5;
  array[1] = 6;
  // Twenty elements outgrow the room for eight, so the storage has to move; the flag asks for the
  // old elements to move with it.
  array.Resize(20, true);
  EXPECT_EQ(array[0], 5);
  EXPECT_EQ(array[1], 6);
}

TEST(ArrayDeathTest, IndexAtTheCountIsAPreconditionViolation) {
  cArray<int> array;
  array.Resize(2);
  // The pattern quotes the condition's text and the header's path, so rewording or moving the
  // check breaks this test.
  EXPECT_DEATH(array[2], "Index < \\(int\\)m_Count.*common/cArray");
}

TEST(Array, InlineRoomHoldsUpToEightElementsInsideTheObject) {
  cArray<int, 8> array;
  const auto* begin = reinterpret_cast<const char*>(&array);
  auto inside = [&](const int* element) {
    const auto* at = reinterpret_cast<const char*>(element);
    return at >= begin && at < begin + sizeof array;
  };
  array.Resize(8);
  EXPECT_EQ(array.Capacity(), 8u);
  EXPECT_TRUE(inside(array.GetArray()));
  array[7] = 4;
  array.Resize(9, true);
  EXPECT_EQ(array.Capacity(), 16u);
  EXPECT_FALSE(inside(array.GetArray()));
  EXPECT_EQ(array[7], 4);
  array.Resize(3);
  EXPECT_EQ(array.Capacity(), 16u) << "a smaller size keeps the heap block";
  array.Resize(0);
  EXPECT_EQ(array.GetArray(), nullptr);
  array.Resize(2);
  EXPECT_TRUE(inside(array.GetArray()));
  EXPECT_EQ(array[0], 0) << "the inline room is made afresh";
}
