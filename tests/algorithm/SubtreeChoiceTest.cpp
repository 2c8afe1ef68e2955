/*
 * Checks the subtree choice against a slow model that applies the same rules entry by entry on
 * tuples. For each layout of boxes, random nodes and points are drawn, the model gives the
 * expected entry, grown box and kind of choice, and the node's own ChooseSubtree must match it.
 * Where a companion can be built from the same node, cSubtreeChoice::Choose runs through it and
 * must match too. The companion is built once per node and reused for its points, so that node
 * must stay unchanged while they are tried.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "NodeAlgorithmSupport.h"
#include "algorithm/cChoiceCompanion.h"
#include "algorithm/cChoiceCompanions.h"
#include "algorithm/cRunBoxes.h"
#include "algorithm/cSubtreeChoice.h"
#include "common/cHyperRectangle.h"

namespace {

// Indexed as boxes[entry][corner][coordinate], with corner 0 the low one and corner 1 the high
// one.
typedef std::vector<std::vector<std::vector<uint32_t>>> tBoxes;

// The choice as the rules state it, measured entry after entry on tuples with every overlap sum taken whole.
struct cModelChoice {
  // False when a box already holds the point; position is then the first such entry and no box
  // grows.
  bool widened = false;
  uint32_t position = 0;
  bool overlapFree = false;  // some enlargement overlaps no other entry
};

// `low` and `high` are working room as well as results: after a widening they hold the grown box
// of the chosen entry. When a box already holds the point they are left as passed in, so callers
// may read them only if `widened` is set.
cModelChoice ModelChoice(const tInnerNode& node, const cTuple& point, cTuple& low, cTuple& high) {
  cModelChoice choice;
  for (uint32_t j = 0; j < node.mItemCount; j++) {
    if (point.IsInRectangle(node.mItems[j]->GetTuple(), node.mItems[j]->GetSecondTuple())) {
      choice.position = j;
      return choice;
    }
  }
  choice.widened = true;
  // The first pass takes only measures strictly below 1.0. Overlap sums over many entries can
  // exceed that: with sums of 1.2 and 1.5 the first pass takes nothing, and the second, without a
  // finite limit, takes 1.2.
  for (const double bound : {1.0, std::numeric_limits<double>::infinity()}) {
    double smallestVolume = bound, smallestOverlap = bound;
    // `seen` records that an overlap-free enlargement exists, `taken` that this pass has set a
    // position.
    bool seen = false, taken = false;
    for (uint32_t j = 0; j < node.mItemCount; j++) {
      low = node.mItems[j]->GetTuple();
      high = node.mItems[j]->GetSecondTuple();
      point.ExtendMbr(low, high);
      bool free = true;
      double overlap = 0.0;
      for (uint32_t k = 0; k < node.mItemCount; k++) {
        const cTuple& otherLow = node.mItems[k]->GetTuple();
        const cTuple& otherHigh = node.mItems[k]->GetSecondTuple();
        if (k == j || !cHyperRectangle::IsIntersected(low, high, otherLow, otherHigh)) continue;
        // Meeting another box is enough to lose the overlap-free status, whatever volume the
        // intersection adds.
        free = false;
        overlap += cHyperRectangle::IntersectionVolume(low, high, otherLow, otherHigh);
      }
      // An overlap-free enlargement beats any overlapping one, and among the free ones the
      // smallest volume wins. If entry 0 overlaps by 0.1 and entry 3 is free with volume 0.4,
      // entry 3 is chosen, and a later entry overlapping by 0.05 is ignored.
      if (free) {
        seen = true;
        const double volume = cHyperRectangle::Volume(low, high);
        // The strict comparison leaves ties with the lowest entry, which the COPIES layout puts to
        // the test.
        if (volume < smallestVolume) {
          smallestVolume = volume;
          choice.position = j;
          taken = true;
        }
      } else if (!seen && overlap < smallestOverlap) {
        smallestOverlap = overlap;
        choice.position = j;
        taken = true;
      }
    }
    if (bound == 1.0) choice.overlapFree = seen;
    if (taken) break;
  }
  // The loop left the last candidate's corners here, so the chosen entry's box is grown afresh.
  low = node.mItems[choice.position]->GetTuple();
  high = node.mItems[choice.position]->GetSecondTuple();
  point.ExtendMbr(low, high);
  return choice;
}

// How the boxes of a case lie. CHAIN: slabs along coordinate 0, each overlapping the next, so that no
// enlargement is overlap-free and the choice rests on the overlap sums. COPIES: a few boxes, each many
// times, so that sums and volumes tie. FEW: corners from the three lowest and three highest values, so that
// boxes touch, share corners and reach over the whole range.
enum class eLayout { RANDOM, CHAIN, COPIES, FEW };

struct cChoiceCase {
  // Also the suffix of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  uint32_t dimension, bits, count;
  eLayout layout;
};
const cChoiceCase kCases[] = {
    {"Plane32Chain", 2, 32, 12, eLayout::CHAIN},      {"Plane32ChainLarge", 2, 32, 60, eLayout::CHAIN},
    {"Plane32Random", 2, 32, 14, eLayout::RANDOM},     {"Plane32RandomLarge", 2, 32, 70, eLayout::RANDOM},
    {"Plane16Copies", 2, 16, 15, eLayout::COPIES},     {"Plane16CopiesLarge", 2, 16, 48, eLayout::COPIES},
    {"Plane32Few", 2, 32, 10, eLayout::FEW},           {"Plane32FewLarge", 2, 32, 40, eLayout::FEW},
    {"Line8Chain", 1, 8, 9, eLayout::CHAIN},           {"Space3Chain", 3, 20, 33, eLayout::CHAIN},
    {"Space4Few", 4, 32, 16, eLayout::FEW},            {"Space5Copies", 5, 12, 36, eLayout::COPIES},
    {"Wide40Chain", 2, 40, 12, eLayout::CHAIN},        {"Wide40Random", 3, 40, 20, eLayout::RANDOM}};
void PrintTo(const cChoiceCase& c, std::ostream* os) { *os << c.name; }

// Values are capped at one word, so the 40-bit cases vary only the low 32 bits. FEW yields 0, 1,
// 2, top, top - 1 or top - 2.
uint32_t Coordinate(const cChoiceCase& c, std::mt19937& random) {
  const uint64_t top = std::min<uint64_t>((1ull << c.bits) - 1, 0xFFFFFFFFu);
  if (c.layout != eLayout::FEW) return static_cast<uint32_t>(random() & top);
  const uint64_t pick = random() % 6;
  return static_cast<uint32_t>(pick < 3 ? pick : top - (pick - 3));
}

tBoxes CaseBoxes(const cChoiceCase& c, std::mt19937& random) {
  const uint64_t top = std::min<uint64_t>((1ull << c.bits) - 1, 0xFFFFFFFFu);
  tBoxes boxes(c.count, std::vector<std::vector<uint32_t>>(2, std::vector<uint32_t>(c.dimension)));
  for (uint32_t i = 0; i < c.count; i++) {
    for (uint32_t d = 0; d < c.dimension; d++) {
      uint32_t a = Coordinate(c, random), b = Coordinate(c, random);
      if (c.layout == eLayout::CHAIN && d == 0) {
        // With 8 bits and 9 boxes, top is 255 and width 23: box i runs from 23i to between 23i +
        // 34 and 23i + 44. It therefore reaches past the start of box i + 1 at 23i + 23, but not
        // that of box i + 2 at 23i + 46.
        const uint64_t width = top / (c.count + 2);
        a = static_cast<uint32_t>(width * i);
        b = static_cast<uint32_t>(width * i + width + width / 2 + random() % (width / 2));
      } else if (c.layout == eLayout::CHAIN) {
        // Low corners in the bottom quarter and high corners in the top quarter make all slabs
        // share the middle of the other coordinates, so neighbours along coordinate 0 really meet.
        a = static_cast<uint32_t>(random() % (top / 4));
        b = static_cast<uint32_t>(top - random() % (top / 4));
      }
      boxes[i][0][d] = std::min(a, b);
      boxes[i][1][d] = std::max(a, b);
    }
    // The first three boxes stay as drawn and each later one repeats one of them.
    if (c.layout == eLayout::COPIES && i >= 3) boxes[i] = boxes[random() % 3];
  }
  return boxes;
}

// A point of the case; for a chain at times beyond its far end, as sorted input brings them.
std::vector<uint32_t> CasePoint(const cChoiceCase& c, std::mt19937& random) {
  std::vector<uint32_t> point(c.dimension);
  for (auto& word : point) word = Coordinate(c, random);
  const uint64_t top = std::min<uint64_t>((1ull << c.bits) - 1, 0xFFFFFFFFu);
  if (c.layout == eLayout::CHAIN && random() % 2 == 0) point[0] = static_cast<uint32_t>(top - random() % 1000);
  return point;
}

// A node's entries as the insertion reads a record with a companion.
class cCompanionEntries {
 public:
  // Keeps references only, so the node, space and companion must outlive it.
  cCompanionEntries(const tInnerNode& node, const cSpaceDescriptor& space, cChoiceCompanion& companion)
      : mNode(node), mSpace(space), mCompanion(companion) {}
  uint32_t Count() const { return mNode.mItemCount; }
  uint32_t FirstHolding(const cTuple& point) const { return mCompanion.FirstHolding(WordsOf(point).data()); }
  template <class Visit>
  void WithBoxes(cNodeScratch& scratch, Visit visit) {
    WithBoxesOfDimension<cRunBoxes>(scratch, mSpace, Count(), scratch.CornerWords(), visit, mCompanion);
  }

 private:
  const tInnerNode& mNode;
  const cSpaceDescriptor& mSpace;
  cChoiceCompanion& mCompanion;
};

class SubtreeChoiceTest : public ::testing::TestWithParam<cChoiceCase> {};

}  // namespace

// The choice, the grown box and the overlap count are those of the rules measured plainly, in the node's
// own form and, where a node takes one, through its companion.
TEST_P(SubtreeChoiceTest, ChoosesAsThePlainRules) {
  const cChoiceCase& c = GetParam();
  // The fixed seed makes a failing trial and point repeatable.
  std::mt19937 random(31);
  for (uint32_t trial = 0; trial < 60; trial++) {
    cNodeBench bench(c.dimension, static_cast<int32_t>(c.bits), c.count + 8, 30);
    const cSpaceDescriptor& space = *bench.mHeader.GetSpaceDescriptor();
    cNodeScratch& scratch = *bench.mHeader.mNodeScratch;
    const tBoxes boxes = CaseBoxes(c, random);
    tInnerNode node;
    bench.FillNode(node, boxes);
    cChoiceCompanions* companions = scratch.Companions();
    cChoiceCompanion* companion = nullptr;
    if (companions != nullptr && c.count >= cChoiceCompanions::FEWEST_ENTRIES) {
      companion = &companions->Take(5);
      // Reads word 0 of each coordinate, which is the whole of it only in spaces of up to 32 bits
      // per coordinate.
      companion->Build(5, 1, node.mItemCount, [&node](uint32_t k, uint32_t corner, uint32_t order) {
        const cRTreeItem& item = *node.mItems[k];
        return (corner == 0 ? item.GetTuple() : item.GetSecondTuple()).GetValue(order).GetWord(0);
      });
    }
    for (uint32_t pick = 0; pick < 8; pick++) {
      cTuple point(&space), low(&space), high(&space);
      cNodeBench::SetWords(point, CasePoint(c, random));
      const cModelChoice model = ModelChoice(node, point, low, high);
      const std::vector<uint32_t> grownLow = WordsOf(low), grownHigh = WordsOf(high);
      const std::string what = "trial " + std::to_string(trial) + ", point " + std::to_string(pick);

      // ChooseSubtree widens the chosen entry in place, so each point gets a fresh copy; otherwise
      // `node` would drift from the model and from the companion.
      tInnerNode chosen;
      bench.FillNode(chosen, boxes);
      // The count runs on from point to point, so only its growth is compared: 1 when the choice
      // fell back on overlap sums, 0 when a box held the point or some enlargement was
      // overlap-free.
      const uint32_t overlapsBefore = bench.OverlapCount();
      uint32_t position = 0;
      ASSERT_EQ(chosen.ChooseSubtree(point, position), model.widened) << what;
      ASSERT_EQ(position, model.position) << what;
      ASSERT_EQ(bench.OverlapCount() - overlapsBefore, model.widened && !model.overlapFree ? 1u : 0u) << what;
      if (model.widened) {
        ASSERT_EQ(WordsOf(chosen.mItems[position]->GetTuple()), grownLow) << what;
        ASSERT_EQ(WordsOf(chosen.mItems[position]->GetSecondTuple()), grownHigh) << what;
      }
      if (companion == nullptr) continue;
      cCompanionEntries entries(node, space, *companion);
      ASSERT_EQ(cSubtreeChoice::Choose(entries, bench.mHeader, point, position), model.widened) << what << ", companion";
      ASSERT_EQ(position, model.position) << what << ", companion";
      if (model.widened) {
        // On this path the grown corners are read from choice tuples 2 and 3 of the scratch, not
        // from an entry of the node.
        ASSERT_EQ(WordsOf(scratch.ChoiceTuple(2)), grownLow) << what << ", companion";
        ASSERT_EQ(WordsOf(scratch.ChoiceTuple(3)), grownHigh) << what << ", companion";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SubtreeChoiceTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<cChoiceCase>& info) { return std::string(info.param.name); });
