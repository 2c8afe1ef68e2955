#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "NodeAlgorithmSupport.h"
#include "algorithm/cEnlargementBoxes.h"
#include "algorithm/cNodeScratch.h"

namespace {

// A random coordinate below 2^bits; for `few`, one of the three lowest or the three highest, so that corners
// coincide, boxes touch and a box over the whole range has an extent of 2^32 that wraps to 0.
uint32_t RandomCoordinate(uint32_t bits, bool few, std::mt19937& random) {
  const uint64_t top = (1ull << bits) - 1;
  if (!few) return static_cast<uint32_t>(random() & top);
  const uint64_t pick = random() % 6;
  return static_cast<uint32_t>(pick < 3 ? std::min(pick, top) : top - std::min(pick - 3, top));
}

// A node of `count` random ordered boxes of RandomCoordinate corners.
void FillRandomNode(cNodeBench& bench, tInnerNode& node, uint32_t dimension, uint32_t bits, uint32_t count,
                    bool few, std::mt19937& random) {
  std::vector<std::vector<std::vector<uint32_t>>> boxes;
  for (uint32_t i = 0; i < count; i++) {
    std::vector<uint32_t> low, high;
    for (uint32_t d = 0; d < dimension; d++) {
      uint32_t a = RandomCoordinate(bits, few, random), b = RandomCoordinate(bits, few, random);
      if (a > b) std::swap(a, b);
      low.push_back(a);
      high.push_back(b);
    }
    boxes.push_back({low, high});
  }
  bench.FillNode(node, boxes);
}

}  // namespace

// The word form must answer exactly as the tuple form, down to the last bit of every measure, or the subtree
// choice would change with the width of the space.
TEST(EnlargementBoxes, WordFormAgreesWithTheTupleFormOnEveryMeasure) {
  const struct {
    uint32_t dimension, bits, count;
    bool few;
  } spaces[] = {{2, 16, 20, false}, {2, 32, 20, false}, {2, 32, 20, true}, {3, 32, 12, true},
                {1, 1, 4, false},   {4, 20, 16, true},  {5, 32, 14, true}};
  std::mt19937 random(7);
  for (const auto& c : spaces) {
    cNodeBench bench(c.dimension, static_cast<int32_t>(c.bits), 30, 30);
    tInnerNode node;
    FillRandomNode(bench, node, c.dimension, c.bits, c.count, c.few, random);
    cNodeScratch& scratch = *bench.mHeader.mNodeScratch;
    const cSpaceDescriptor& space = *bench.mHeader.GetSpaceDescriptor();
    ASSERT_TRUE(cWordBoxes<>::Fits(space, node.mItemCount, scratch.CornerWordCount()));
    // The form of the space's dimension: fixed for two to four coordinates, otherwise the general one.
    auto compare = [&](auto& words) {
      cTupleBoxes<tInnerNode> tuples(node, scratch);
      cTuple point(bench.mHeader.GetSpaceDescriptor());
      for (uint32_t trial = 0; trial < 20; trial++) {
        for (uint32_t d = 0; d < c.dimension; d++) point.GetValue(d).SetInt(RandomCoordinate(c.bits, c.few, random));
        std::vector<double> offered;
        words.MeasureCandidates(point, [&offered](uint32_t j, double volume) {
          EXPECT_EQ(j, offered.size()) << "offered in entry order";
          offered.push_back(volume);
        });
        tuples.MeasureCandidates(point, [](uint32_t, double) {});
        ASSERT_EQ(offered.size(), node.mItemCount);
        for (uint32_t j = 0; j < node.mItemCount; j++) {
          const double measured = words.MeasuredVolume(j);
          ASSERT_EQ(offered[j], measured) << "entry " << j;
          ASSERT_EQ(measured, tuples.MeasuredVolume(j)) << c.dimension << " x " << c.bits;
          words.Enlarge(j, point);
          tuples.Enlarge(j, point);
          ASSERT_EQ(words.CandidateVolume(), tuples.CandidateVolume()) << c.dimension << " x " << c.bits;
          ASSERT_EQ(words.CandidateVolume(), measured) << "entry " << j;
          for (uint32_t k = 0; k < node.mItemCount; k++) {
            ASSERT_EQ(words.CandidateMeets(k), tuples.CandidateMeets(k)) << j << " against " << k;
            if (!words.CandidateMeets(k)) continue;  // the word form measures overlaps of boxes that meet
            ASSERT_EQ(words.CandidateOverlap(k), tuples.CandidateOverlap(k)) << j << " against " << k;
          }
          words.KeepCandidate();
          const std::vector<uint32_t> low = WordsOf(scratch.ChoiceTuple(2)), high = WordsOf(scratch.ChoiceTuple(3));
          tuples.KeepCandidate();
          ASSERT_EQ(low, WordsOf(scratch.ChoiceTuple(2)));
          ASSERT_EQ(high, WordsOf(scratch.ChoiceTuple(3)));
        }
      }
    };
    WithWordBoxes(scratch, space, node.mItemCount, scratch.CornerWords(), compare,
                  [&node](uint32_t k, uint32_t corner, uint32_t order) {
                    const cRTreeItem& item = *node.mItems[k];
                    return (corner == 0 ? item.GetTuple() : item.GetSecondTuple()).GetValue(order).GetWord(0);
                  });
  }
}

TEST(EnlargementBoxes, OnlySpacesOfOneWordCoordinatesTakeTheWordForm) {
  const struct {
    int32_t bits;
    bool fits;
  } cases[] = {{1, true}, {32, true}, {33, false}, {64, false}};
  for (const auto& c : cases) {
    cNodeBench bench(2, c.bits, 30, 30);
    tInnerNode node;
    bench.FillNode(node, {{{0, 0}, {1, 1}}});
    cNodeScratch& scratch = *bench.mHeader.mNodeScratch;
    EXPECT_EQ(cWordBoxes<>::Fits(*bench.mHeader.GetSpaceDescriptor(), 1, scratch.CornerWordCount()), c.fits)
        << c.bits << " bits";
  }
}
