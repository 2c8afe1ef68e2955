/*
 * Pins down how cArray sizes its storage, when growth keeps the elements, and that an index equal
 * to the count ends the process.
 */
#include <gtest/gtest.h>

#include "common/cArray.h"

TEST(Array, GrowsInStepsOfEightAndReleasesAtZero) {
  cArray<int> array;
  array.Resize(1);
  EXPECT_EQ(array.Capacity(), 8u);
  array.Resize(9);
  EXPECT_EQ(array.Capacity(), 16u);
  // Shrinking keeps the 16 slots; a size of 0 releases them.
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
  array.Resize(20, true);
  EXPECT_EQ(array[0], 5);
  EXPECT_EQ(array[1], 6);
}

TEST(ArrayDeathTest, IndexAtTheCountIsAPreconditionViolation) {
  cArray<int> array;
  array.Resize(2);
  EXPECT_DEATH(array[2], "Index < \\(int\\)m_Count.*common/cArray");
}
