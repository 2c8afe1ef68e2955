/*
 * Checks the static box functions, which take each box as a low and a high corner tuple:
 * intersection, containment, volume, overlap volume and corner order. Bounds are inclusive, so a
 * dimension's extent is high - low + 1, divided by the dimension's largest value. The
 * intersection, containment and overlap functions end the process on a reversed box, while Volume
 * computes on regardless and IsOrdered reports the order as a result. Most cases use one 10-bit
 * dimension through the fixture; the others cover several dimensions, wide coordinates and
 * dimension zero.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "TestSupport.h"
#include "ValueSupport.h"
#include "common/cHyperRectangle.h"

namespace {
// Box [low, high] of a one-dimensional space.
struct Box {
  // Both ends belong to the box, so {3, 3} is a single point.
  uint32_t low, high;
};

// The fatal messages go to standard output; the death test matches what reaches standard error.
void StdoutToStderr() { dup2(STDERR_FILENO, STDOUT_FILENO); }

// The parentheses are escaped because the text is a regular expression, and the leading ^ rejects
// any output before the message.
const char* const kQl1Message = "^Critical Error: cHyperRectangle::IsIntersected\\(\\): ql1 > qh1!$";
const char* const kQl2Message = "^Critical Error: cHyperRectangle::IsIntersected\\(\\): ql2 > qh2!$";

// Turns pairs of plain numbers into corner tuples, so that a case reads as two intervals. Corner
// order is not checked here: a reversed Box reaches the tested function as it is, which the death
// tests depend on.
class HyperRectangle1D : public ::testing::Test {
 protected:
  cTuple Corner(uint32_t value) const { return Point(mSpace, {value}); }
  bool Intersected(Box a, Box b) const {
    return cHyperRectangle::IsIntersected(Corner(a.low), Corner(a.high), Corner(b.low), Corner(b.high));
  }
  bool Contained(Box a, Box b) const {
    return cHyperRectangle::IsContained(Corner(a.low), Corner(a.high), Corner(b.low), Corner(b.high));
  }
  double Overlap(Box a, Box b) const {
    return cHyperRectangle::IntersectionVolume(Corner(a.low), Corner(a.high), Corner(b.low), Corner(b.high));
  }
  double Volume(Box a) const { return cHyperRectangle::Volume(Corner(a.low), Corner(a.high)); }

  // Ten bits give coordinates from 0 to 1023, hence the divisor 1023 in the expected volumes.
  const cSpaceDescriptor mSpace = MakeSpace({10});
};
}  // namespace

TEST_F(HyperRectangle1D, BoxesIntersectWhenTheyShareAPoint) {
  // {0, 5} and {5, 9} share the value 5 and intersect; {0, 5} and {6, 9} are neighbours without a
  // common value.
  const struct { Box a, b; bool intersected; } cases[] = {
      {{0, 5}, {5, 9}, true},  {{5, 9}, {0, 5}, true},  {{0, 5}, {6, 9}, false},
      {{6, 9}, {0, 5}, false}, {{0, 100}, {10, 20}, true}, {{3, 3}, {3, 3}, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(Intersected(c.a, c.b), c.intersected)
        << "[" << c.a.low << "," << c.a.high << "] and [" << c.b.low << "," << c.b.high << "]";
  }
}

TEST_F(HyperRectangle1D, ContainedWhenTheSecondBoxLiesInsideTheFirst) {
  // The first argument is the outer box. Equal boxes count as contained, and one value beyond
  // either edge is enough to fail.
  const struct { Box outer, inner; bool contained; } cases[] = {
      {{10, 20}, {10, 20}, true}, {{0, 100}, {10, 20}, true}, {{10, 20}, {0, 100}, false},
      {{0, 10}, {5, 11}, false},  {{5, 10}, {4, 10}, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(Contained(c.outer, c.inner), c.contained)
        << "[" << c.inner.low << "," << c.inner.high << "] in [" << c.outer.low << "," << c.outer.high << "]";
  }
}

TEST_F(HyperRectangle1D, IntersectionVolumeIsTheNormalisedOverlap) {
  // The overlap of {3, 8} and {0, 5} is 3 to 5, three values, giving 3/1023. Boxes that touch at
  // one value still have a volume of 1/1023, so only disjoint boxes give zero.
  const struct { Box a, b; double volume; } cases[] = {{{2, 5}, {2, 5}, 4.0 / 1023},
                                                      {{0, 100}, {10, 20}, 11.0 / 1023},
                                                      {{10, 20}, {0, 100}, 11.0 / 1023},
                                                      {{0, 5}, {5, 9}, 1.0 / 1023},
                                                      {{3, 8}, {0, 5}, 3.0 / 1023},
                                                      {{0, 5}, {6, 9}, 0.0}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(Overlap(c.a, c.b), c.volume)
        << "[" << c.a.low << "," << c.a.high << "] and [" << c.b.low << "," << c.b.high << "]";
  }
}

TEST_F(HyperRectangle1D, VolumeIsTheNormalisedExtent) {
  EXPECT_DOUBLE_EQ(Volume({2, 5}), 4.0 / 1023);
  // The extent counts 1024 values but is divided by the largest value, 1023, so a full box comes
  // out slightly above 1.
  EXPECT_DOUBLE_EQ(Volume({0, 1023}), 1024.0 / 1023);
  EXPECT_DOUBLE_EQ(Volume({7, 7}), 1.0 / 1023);
}

TEST(HyperRectangle, VolumeMultipliesTheDimensions) {
  const cSpaceDescriptor space = MakeSpace({10, 10});
  EXPECT_DOUBLE_EQ(cHyperRectangle::Volume(Point(space, {0, 0}), Point(space, {1, 3})), (2.0 / 1023) * (4.0 / 1023));
  // The overlap is 1 to 1 in dimension 0 and 2 to 3 in dimension 1, so the extents are 1 and 2.
  EXPECT_DOUBLE_EQ(
      cHyperRectangle::IntersectionVolume(Point(space, {0, 0}), Point(space, {1, 3}), Point(space, {1, 2}),
                                          Point(space, {5, 5})),
      (1.0 / 1023) * (2.0 / 1023));
}

TEST(HyperRectangle, FullThirtyTwoBitExtentWrapsToZeroVolume) {
  const cSpaceDescriptor space = MakeSpace({32});
  const cTuple low = Point(space, {0});
  const cTuple high = Point(space, {0xFFFFFFFF});
  // The extent is computed in 32 unsigned bits: 0xFFFFFFFF - 0 + 1 wraps to 0, which makes the
  // whole product zero.
  EXPECT_EQ(cHyperRectangle::Volume(low, high), 0.0);
  EXPECT_EQ(cHyperRectangle::IntersectionVolume(low, high, low, high), 0.0);
}

TEST(HyperRectangle, WideCoordinatesCountOnlyTheirLowestWord) {
  const cSpaceDescriptor space = MakeSpace({40});
  cTuple low = Point(space, {2});
  cTuple high = Point(space, {11});
  high.GetValue(0).SetWord(1, 0xFF);  // the high word adds nothing
  // The low words give 11 - 2 + 1 = 10. The divisor is the low word of the 40-bit maximum,
  // 0xFFFFFFFF.
  EXPECT_DOUBLE_EQ(cHyperRectangle::Volume(low, high), 10.0 / 4294967295.0);
}

TEST(HyperRectangle, DimensionZeroIsAUnitBoxThatIntersectsAndContains) {
  const cSpaceDescriptor space = MakeSpace({});
  // With no dimension to separate the boxes every test holds, and a product over no factors is 1.
  const cTuple point(&space);
  EXPECT_TRUE(cHyperRectangle::IsIntersected(point, point, point, point));
  EXPECT_TRUE(cHyperRectangle::IsContained(point, point, point, point));
  EXPECT_EQ(cHyperRectangle::IntersectionVolume(point, point, point, point), 1.0);
  EXPECT_EQ(cHyperRectangle::Volume(point, point), 1.0);
  EXPECT_TRUE(cHyperRectangle::IsOrdered(point, point));
}

TEST(HyperRectangle, ADecidedDimensionHidesAReversedCornerLaterOn) {
  const cSpaceDescriptor space = MakeSpace({10, 10});
  const cTuple ql1 = Point(space, {0, 0});
  const cTuple qh1 = Point(space, {5, 5});
  const cTuple ql2 = Point(space, {6, 7});  // disjoint in dimension 0, reversed in dimension 1
  const cTuple qh2 = Point(space, {9, 3});
  bool intersected = true;
  bool contained = true;
  double overlap = 1.0;
  // A reversed corner that was looked at would print a message and end the process. Dimension 0
  // already settles all three answers, since 6 lies above 5, so the calls return silently without
  // reaching dimension 1.
  const std::string output = CaptureStdout([&] {
    intersected = cHyperRectangle::IsIntersected(ql1, qh1, ql2, qh2);
    contained = cHyperRectangle::IsContained(ql1, qh1, ql2, qh2);
    overlap = cHyperRectangle::IntersectionVolume(ql1, qh1, ql2, qh2);
  });
  EXPECT_FALSE(intersected);
  EXPECT_FALSE(contained);
  EXPECT_EQ(overlap, 0.0);
  EXPECT_EQ(output, "");
}

TEST(HyperRectangle, IsOrderedRejectsAnyReversedDimension) {
  const cSpaceDescriptor space = MakeSpace({10, 40});
  const struct { const char* name; cTuple ql, qh; bool ordered; } cases[] = {
      {"ordered", Point(space, {1, 2}), Point(space, {3, 4}), true},
      {"a point", Point(space, {3, 4}), Point(space, {3, 4}), true},
      {"reversed in dimension 0", Point(space, {4, 2}), Point(space, {3, 4}), false},
      {"reversed in dimension 1", Point(space, {1, 5}), Point(space, {3, 4}), false}};
  for (const auto& c : cases) EXPECT_EQ(cHyperRectangle::IsOrdered(c.ql, c.qh), c.ordered) << c.name;

  cTuple ql = Point(space, {1, 0});
  // The low word is 0, below 5, so a comparison of the low words alone would call this pair
  // ordered. IsOrdered has to look at the high word, unlike the volumes.
  ql.GetValue(1).SetWord(1, 1);  // 2^32 above 5 in the full comparison only
  EXPECT_FALSE(cHyperRectangle::IsOrdered(ql, Point(space, {3, 5})));
}

using HyperRectangleDeathTest = HyperRectangle1D;

// The alias gives the suite a name ending in DeathTest, which GoogleTest runs ahead of the other
// suites.
TEST_F(HyperRectangleDeathTest, ReversedFirstBoxEndsTheProcessWithTheQl1Message) {
  const Box reversed{7, 3};
  const Box ordered{0, 9};
  // The comma operator redirects the output before the call that exits; the outer parentheses keep
  // both in one macro argument.
  EXPECT_EXIT((StdoutToStderr(), Intersected(reversed, ordered)), testing::ExitedWithCode(1), kQl1Message);
  EXPECT_EXIT((StdoutToStderr(), Contained(reversed, ordered)), testing::ExitedWithCode(1), kQl1Message);
  EXPECT_EXIT((StdoutToStderr(), Overlap(reversed, ordered)), testing::ExitedWithCode(1), kQl1Message);
}

TEST_F(HyperRectangleDeathTest, ReversedSecondBoxEndsTheProcessWithTheQl2Message) {
  const Box ordered{0, 9};
  const Box reversed{7, 3};
  EXPECT_EXIT((StdoutToStderr(), Intersected(ordered, reversed)), testing::ExitedWithCode(1), kQl2Message);
  EXPECT_EXIT((StdoutToStderr(), Contained(ordered, reversed)), testing::ExitedWithCode(1), kQl2Message);
  EXPECT_EXIT((StdoutToStderr(), Overlap(ordered, reversed)), testing::ExitedWithCode(1), kQl2Message);
}

TEST_F(HyperRectangleDeathTest, BothBoxesReversedReportTheFirstBox) {
  const Box reversed{7, 3};
  // Either message would be true here, so this fixes the order of the checks: the first box comes
  // before the second.
  EXPECT_EXIT((StdoutToStderr(), Intersected(reversed, reversed)), testing::ExitedWithCode(1), kQl1Message);
}

TEST_F(HyperRectangle1D, VolumeDoesNotCheckTheCorners) {
  // 2 - 5 + 1 is -2, which wraps to 0xFFFFFFFE in 32 unsigned bits, so reversed corners give a
  // huge volume and no message.
  EXPECT_DOUBLE_EQ(Volume({5, 2}), static_cast<double>(0xFFFFFFFEu) / 1023);
}
