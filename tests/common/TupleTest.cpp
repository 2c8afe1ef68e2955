/*
 * Checks a point of a multidimensional space: how it takes its coordinate widths from a space
 * descriptor, how resizing and assignment change that binding, how it is tested against and merged
 * into a box, and how its bytes pass through a stream. A tuple reports the very descriptor it was
 * given, by address, so each test declares its spaces before the tuples that point to them and
 * they outlive those tuples. Results are mostly read back as the lowest 32-bit word of each
 * coordinate, and higher words are checked one by one where a coordinate is wider.
 */
#include <gtest/gtest.h>

#include "RecordSupport.h"
#include "TestSupport.h"
#include "ValueSupport.h"
#include "common/cTuple.h"

namespace {
// Coordinates of a point whose coordinates fit in one word each.
std::vector<uint32_t> ValuesOf(const cTuple& point) {
  // Takes word 0 only, so anything above bit 31 of a coordinate is dropped without notice. Tests
  // with 40-bit coordinates must check word 1 themselves.
  std::vector<uint32_t> values;
  for (uint32_t i = 0; i < point.GetDimension(); i++) values.push_back(point.GetValue(i).GetWord(0));
  return values;
}
}  // namespace

TEST(Tuple, NewTupleIsTheZeroPointOfItsSpace) {
  const cSpaceDescriptor space = MakeSpace({10, 20});
  const cTuple point(&space);
  EXPECT_EQ(point.GetSpaceDescriptor(), &space);
  EXPECT_EQ(point.GetDimension(), 2u);
  EXPECT_EQ(point.GetValue(0).GetBitLength(), 10u);
  EXPECT_EQ(point.GetValue(1).GetBitLength(), 20u);
  EXPECT_EQ(ValuesOf(point), (std::vector<uint32_t>{0, 0}));
  // Each coordinate is rounded up to whole bytes on its own: 10 bits take 2 bytes and 20 bits take
  // 3, together 5. Packing the 30 bits together would give 4.
  EXPECT_EQ(point.GetSize(), 5u);

  cCharStream stream;
  ASSERT_TRUE(point.Write(&stream));
  EXPECT_EQ(WrittenBytes(stream), (Bytes{0, 0, 0, 0, 0}));
}

TEST(Tuple, SizeIsTheSumOfTheCoordinateBytes) {
  // The mixed widths 1, 9 and 33 take 1 + 2 + 5 = 8 bytes. The table owns the descriptors, so
  // their addresses stay valid while the loop builds tuples on them.
  const struct { const char* name; cSpaceDescriptor space; uint32_t size; } cases[] = {
      {"one dimension", MakeSpace({33}), 5},
      {"mixed widths", MakeSpace({1, 9, 33}), 8},
      {"dimension 0", MakeSpace({}), 0}};
  for (const auto& c : cases) EXPECT_EQ(cTuple(&c.space).GetSize(), c.size) << c.name;
  EXPECT_EQ(cTuple().GetSize(), 0u);
}

// An order out of range is not an error but falls back to coordinate 0. Comparing addresses proves
// that it is the same object and not an equal value; the const overload is checked separately
// because it is a function of its own.
TEST(Tuple, OrderAtOrBeyondTheDimensionAddressesCoordinateZero) {
  const cSpaceDescriptor space = MakeSpace({10, 10});
  cTuple point = Point(space, {3, 4});
  EXPECT_EQ(&point.GetValue(2), &point.GetValue(0));
  EXPECT_EQ(&point.GetValue(1000), &point.GetValue(0));
  const cTuple& constant = point;
  EXPECT_EQ(&constant.GetValue(2), &constant.GetValue(0));
}

TEST(Tuple, ClearZeroesEveryCoordinate) {
  const cSpaceDescriptor space = MakeSpace({10, 40});
  cTuple point = Point(space, {3, 4});
  // Sets bits 32 to 39 of the 40-bit coordinate, which ValuesOf cannot see. Without the separate
  // check of word 1 below, a Clear that reset only the lowest words would pass.
  point.GetValue(1).SetWord(1, 0xFF);
  point.Clear();
  EXPECT_EQ(ValuesOf(point), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(point.GetValue(1).GetWord(1), 0u);
}

TEST(Tuple, ResizeToASmallerSpaceKeepsCoordinatesOfUnchangedWidth) {
  const cSpaceDescriptor wide = MakeSpace({10, 10, 10});
  const cSpaceDescriptor narrow = MakeSpace({10, 10});
  cTuple point = Point(wide, {3, 4, 5});
  point.Resize(&narrow);
  EXPECT_EQ(point.GetSpaceDescriptor(), &narrow);
  EXPECT_EQ(ValuesOf(point), (std::vector<uint32_t>{3, 4}));
}

TEST(Tuple, ResizeGivesEveryCoordinateTheWidthOfItsDimension) {
  const cSpaceDescriptor first = MakeSpace({10});
  // Grows the tuple from one dimension to nine, with widths both below and above the original 10
  // bits, so neither the old count nor the old width may survive in any coordinate.
  const cSpaceDescriptor second = MakeSpace({40, 7, 64, 1, 9, 10, 11, 12, 13});
  cTuple point(&first);
  point.Resize(&second);
  ASSERT_EQ(point.GetDimension(), 9u);
  for (uint32_t i = 0; i < 9; i++) {
    EXPECT_EQ(point.GetValue(i).GetBitLength(), static_cast<uint32_t>(second.GetBitSize(i))) << "dimension " << i;
  }
}

TEST(Tuple, AssignmentRebindsOnlyWhenTheDimensionDiffers) {
  const cSpaceDescriptor plane = MakeSpace({10, 20});
  // Has the same widths as plane but another address, so the pointer checks below can tell a kept
  // binding from a replaced one.
  const cSpaceDescriptor otherPlane = MakeSpace({10, 20});
  const cSpaceDescriptor line = MakeSpace({30});
  // 677 needs 10 bits and 65538 needs 17, so the second value would be damaged by a copy that kept
  // only 16 bits.
  const cTuple source = Point(plane, {677, 65538});

  cTuple sameDimension(&otherPlane);
  sameDimension = source;
  EXPECT_EQ(sameDimension.GetSpaceDescriptor(), &otherPlane);
  EXPECT_EQ(ValuesOf(sameDimension), (std::vector<uint32_t>{677, 65538}));

  cTuple otherDimension(&line);
  otherDimension = source;
  EXPECT_EQ(otherDimension.GetSpaceDescriptor(), &plane);
  EXPECT_EQ(ValuesOf(otherDimension), (std::vector<uint32_t>{677, 65538}));

  cTuple unbound;
  unbound = source;
  EXPECT_EQ(unbound.GetSpaceDescriptor(), &plane);
  EXPECT_EQ(ValuesOf(unbound), (std::vector<uint32_t>{677, 65538}));

  const cTuple copy(source);
  EXPECT_EQ(copy.GetSpaceDescriptor(), &plane);
  EXPECT_EQ(ValuesOf(copy), (std::vector<uint32_t>{677, 65538}));
}

// With equal dimensions the target keeps its own descriptor but takes over the source's values
// with their widths. Afterwards its descriptor still says 10 bits while coordinate 0 is 40 bits
// long, so the two need not agree after an assignment.
TEST(Tuple, AssignmentCopiesTheCoordinateWidths) {
  const cSpaceDescriptor narrow = MakeSpace({10});
  const cSpaceDescriptor wide = MakeSpace({40});
  cTuple source(&wide);
  source.GetValue(0).SetWord(1, 0xAB);
  cTuple target(&narrow);
  target = source;
  EXPECT_EQ(target.GetSpaceDescriptor(), &narrow);
  EXPECT_EQ(target.GetValue(0).GetBitLength(), 40u);
  EXPECT_EQ(target.GetValue(0).GetWord(1), 0xABu);
}

// An unbound source is accepted only because the target is unbound too; the death test below
// covers a bound target.
TEST(Tuple, AssignmentBetweenUnboundTuplesCopiesNothing) {
  cTuple target;
  target = cTuple();
  EXPECT_EQ(target.GetSpaceDescriptor(), nullptr);
  EXPECT_EQ(target.GetDimension(), 0u);
}

TEST(TupleDeathTest, AssignmentFromAnUnboundTupleIntoABoundOneIsAPreconditionViolation) {
  const cSpaceDescriptor space = MakeSpace({10});
  cTuple bound(&space);
  const cTuple unbound;
  // The assignment runs in a child process that must die, and the pattern is matched against its
  // error output: the text of the failed condition, followed by the path of the tuple's source.
  EXPECT_DEATH(bound = unbound, "!mSpaceDescriptor.*common/cTuple");
}

TEST(Tuple, IsInRectangleTakesClosedBoundsAndSwappedCorners) {
  const cSpaceDescriptor space = MakeSpace({10, 10});
  // In the swapped rows dimension 0 has ql = 5 and qh = 3 and accepts 3 and 4 but not 5, so the
  // end at ql is open there. Dimension 1 has equal corners, which are closed and accept 0.
  const struct { std::vector<uint32_t> point, ql, qh; bool inside; } cases[] = {
      {{4, 6}, {4, 6}, {4, 6}, true},   // the box is the point itself
      {{3, 6}, {4, 6}, {4, 6}, false},  // one below in dimension 0
      {{4, 7}, {4, 6}, {4, 6}, false},  // one above in dimension 1
      {{0, 1023}, {0, 0}, {1023, 1023}, true},
      {{3, 0}, {5, 0}, {3, 0}, true},  // swapped corners accept qh <= t < ql
      {{4, 0}, {5, 0}, {3, 0}, true},
      {{5, 0}, {5, 0}, {3, 0}, false},
      {{2, 0}, {5, 0}, {3, 0}, false},
      {{6, 0}, {5, 0}, {3, 0}, false},
  };
  for (const auto& c : cases) {
    const cTuple point = Point(space, {c.point[0], c.point[1]});
    const cTuple ql = Point(space, {c.ql[0], c.ql[1]});
    const cTuple qh = Point(space, {c.qh[0], c.qh[1]});
    EXPECT_EQ(point.IsInRectangle(ql, qh), c.inside)
        << "(" << c.point[0] << "," << c.point[1] << ") in [" << c.ql[0] << "," << c.ql[1] << "]..[" << c.qh[0]
        << "," << c.qh[1] << "]";
  }
}

// With no coordinates there is nothing that could place the point outside, so the answer is true.
TEST(Tuple, IsInRectangleHoldsForDimensionZero) {
  const cSpaceDescriptor space = MakeSpace({});
  const cTuple point(&space);
  EXPECT_TRUE(point.IsInRectangle(point, point));
}

TEST(Tuple, ExtendMbrMovesOnlyTheBoundThePointLiesBeyond) {
  const cSpaceDescriptor space = MakeSpace({10, 10});
  // When the corners are swapped, qh acts as the lower bound and ql as the upper one. For 5 and 3,
  // a point at 1 moves qh to 1, a point at 7 moves ql to 7, and a point at 4 moves neither.
  const struct { const char* name; std::vector<uint32_t> point, ql, qh, newQl, newQh; } cases[] = {
      {"inside", {5, 5}, {2, 2}, {8, 8}, {2, 2}, {8, 8}},
      {"below ql in 0, above qh in 1", {1, 9}, {2, 2}, {8, 8}, {1, 2}, {8, 9}},
      {"swapped, below both", {1, 0}, {5, 0}, {3, 0}, {5, 0}, {1, 0}},
      {"swapped, above both", {7, 0}, {5, 0}, {3, 0}, {7, 0}, {3, 0}},
      {"swapped, between", {4, 0}, {5, 0}, {3, 0}, {5, 0}, {3, 0}},
  };
  for (const auto& c : cases) {
    const cTuple point = Point(space, {c.point[0], c.point[1]});
    cTuple ql = Point(space, {c.ql[0], c.ql[1]});
    cTuple qh = Point(space, {c.qh[0], c.qh[1]});
    point.ExtendMbr(ql, qh);
    EXPECT_EQ(ValuesOf(ql), c.newQl) << c.name;
    EXPECT_EQ(ValuesOf(qh), c.newQh) << c.name;
    EXPECT_EQ(ValuesOf(point), c.point) << c.name;
  }
}

TEST(Tuple, PrintShowsEveryCoordinateInDimensionOrder) {
  const cSpaceDescriptor space = MakeSpace({10, 40});
  cTuple point = Point(space, {677, 2});
  point.GetValue(1).SetWord(1, 1);
  // A coordinate of more than one word is printed with its highest word first: word 1 is 1 and
  // word 0 is 2, giving "1,2".
  EXPECT_EQ(CaptureStdout([&] { point.Print(0, "\n"); }), "(** 677 ** ,** 1,2 ** )\n");
}

TEST(TupleRecord, HoldsTheCoordinateRecordsBackToBack) {
  const cSpaceDescriptor space = MakeSpace({10, 20});
  cCharStream stream;
  ASSERT_TRUE(Point(space, {677, 65538}).Write(&stream));
  // Each coordinate is written low byte first in its own byte count, with no padding between: 677
  // is 0x02A5, giving A5 02, and 65538 is 0x010002, giving 02 00 01.
  EXPECT_EQ(WrittenBytes(stream), (Bytes{0xA5, 0x02, 0x02, 0x00, 0x01}));

  cTuple read(&space);
  // Writing left the position behind the last byte, so reading must start over from 0.
  stream.SetPosition(0);
  ASSERT_TRUE(read.Read(&stream));
  EXPECT_EQ(ValuesOf(read), (std::vector<uint32_t>{677, 65538}));
}

TEST(TupleRecord, DimensionZeroWritesAndReadsNothing) {
  const cSpaceDescriptor space = MakeSpace({});
  cTuple point(&space);
  cCharStream stream;
  EXPECT_TRUE(point.Write(&stream));
  EXPECT_EQ(stream.GetLength(), 0u);
  EXPECT_TRUE(point.Read(&stream));
}

TEST(TupleRecord, ReadStopsAtTheFirstFailingCoordinate) {
  const cSpaceDescriptor space = MakeSpace({16, 16, 16});
  cTuple point = Point(space, {1, 2, 3});
  cCharStream stream;
  // Three bytes fill the first 16-bit coordinate and half of the second. The read fails there,
  // keeps the 0x1234 already stored, and leaves the third coordinate at its old value 3.
  Load(stream, {0x34, 0x12, 0x78});
  EXPECT_FALSE(point.Read(&stream));
  EXPECT_EQ(point.GetValue(0).GetWord(0), 0x1234u);
  EXPECT_EQ(point.GetValue(2).GetWord(0), 3u);
}

TEST(TupleRecord, WriteFailsWhenACoordinateDoesNotFit) {
  const cSpaceDescriptor space = MakeSpace({16, 16});
  cCharStream stream;
  stream.SetPosition(1);
  EXPECT_FALSE(Point(space, {1, 2}).Write(&stream));
}
