#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "NodeAlgorithmSupport.h"
#include "algorithm/cChoiceCompanion.h"
#include "algorithm/cChoiceCompanions.h"
#include "algorithm/cRunBoxes.h"

namespace {

typedef std::vector<std::vector<std::vector<uint32_t>>> tBoxes;

// The spaces and nodes of the comparisons: few distinct values make equal volumes, touching boxes and shared
// corners common; 32-bit spaces with values at both ends make boxes over a whole coordinate, whose extent
// wraps to 0; `sorted` lays the boxes out along coordinate 0, as sorted input builds them, so that the run
// bounds pass most runs by.
struct cSpaceCase {
  uint32_t dimension, bits, count;
  uint32_t values;  // distinct coordinate values, spread over the range; 0 for any value
  bool sorted;
};
const cSpaceCase kSpaces[] = {{2, 32, 200, 0, true},  {2, 32, 150, 0, false}, {2, 16, 120, 6, false},
                              {2, 32, 90, 5, false},  {3, 20, 100, 0, true},  {4, 32, 64, 4, false},
                              {1, 8, 70, 0, false},   {5, 12, 40, 3, false},  {2, 32, 33, 0, true}};

uint32_t Coordinate(const cSpaceCase& c, std::mt19937& random) {
  const uint64_t top = (1ull << c.bits) - 1;
  if (c.values == 0) return static_cast<uint32_t>(random() & top);
  return static_cast<uint32_t>(top * (random() % c.values) / (c.values - 1));
}

tBoxes RandomBoxes(const cSpaceCase& c, std::mt19937& random) {
  tBoxes boxes(c.count);
  const uint64_t top = (1ull << c.bits) - 1;
  for (uint32_t i = 0; i < c.count; i++) {
    boxes[i].assign(2, std::vector<uint32_t>(c.dimension));
    for (uint32_t d = 0; d < c.dimension; d++) {
      uint32_t a = Coordinate(c, random), b = Coordinate(c, random);
      if (c.sorted && d == 0) {
        // Thin slabs in entry order, each a little beyond the one before.
        a = static_cast<uint32_t>(top / (c.count + 1) * i);
        b = a + static_cast<uint32_t>(random() % (top / (c.count + 1) + 1));
      }
      boxes[i][0][d] = std::min(a, b);
      boxes[i][1][d] = std::max(a, b);
    }
  }
  return boxes;
}

// A point of the case, at times beyond every box along coordinate 0 as sorted input brings it.
std::vector<uint32_t> RandomPoint(const cSpaceCase& c, std::mt19937& random) {
  std::vector<uint32_t> point(c.dimension);
  for (auto& word : point) word = Coordinate(c, random);
  if (c.sorted && random() % 2 == 0) point[0] = static_cast<uint32_t>((1ull << c.bits) - 1 - random() % 1000);
  return point;
}

// A node of `boxes` with its companion, and the two box forms over them.
struct cCompanionBench {
  cCompanionBench(const cSpaceCase& c, const tBoxes& boxes)
      : mBench(c.dimension, static_cast<int32_t>(c.bits), c.count + 8, 30), mPoint(mBench.mHeader.GetSpaceDescriptor()) {
    mBench.FillNode(mNode, boxes);
    mCompanions = mBench.mHeader.mNodeScratch->Companions();
    if (mCompanions != nullptr) Rebuild();
  }
  void Rebuild() {
    mCompanion = &mCompanions->Take(7);
    mCompanion->Build(7, ++mStamp, mNode.mItemCount, [this](uint32_t k, uint32_t corner, uint32_t order) {
      const cRTreeItem& item = *mNode.mItems[k];
      return (corner == 0 ? item.GetTuple() : item.GetSecondTuple()).GetValue(order).GetWord(0);
    });
  }
  // Calls visit(runs, words) with the companion's form and the record form of the node.
  template <class Visit>
  void Compare(Visit visit) {
    cNodeScratch& scratch = *mBench.mHeader.mNodeScratch;
    const cSpaceDescriptor& space = *mBench.mHeader.GetSpaceDescriptor();
    auto withRuns = [&](auto& runs) {
      // The word form's volumes take their own room, apart from the one the run form measures into.
      std::vector<uint32_t> room(cWordBoxes<>::WordCount(space.GetDimension(), mNode.mItemCount));
      auto withWords = [&](auto& words) { visit(runs, words); };
      WithWordBoxes(scratch, space, mNode.mItemCount, room.data(), withWords, mCompanion->Corners());
    };
    WithBoxesOfDimension<cRunBoxes>(scratch, space, mNode.mItemCount, scratch.CornerWords(), withRuns, *mCompanion);
  }
  // Entry j widened to hold `point`, in the node and through Widen in the companion.
  void Widen(uint32_t j, const std::vector<uint32_t>& point) {
    std::vector<uint32_t> low = WordsOf(mNode.mItems[j]->GetTuple()), high = WordsOf(mNode.mItems[j]->GetSecondTuple());
    for (uint32_t d = 0; d < point.size(); d++) {
      low[d] = std::min(low[d], point[d]);
      high[d] = std::max(high[d], point[d]);
    }
    cNodeBench::SetWords(mNode.mItems[j]->GetTuple(), low);
    cNodeBench::SetWords(mNode.mItems[j]->GetSecondTuple(), high);
    mCompanion->Widen(j, low.data(), high.data(), ++mStamp);
  }
  uint32_t PlainFirstHolding(const cTuple& point) const {
    for (uint32_t j = 0; j < mNode.mItemCount; j++) {
      if (point.IsInRectangle(mNode.mItems[j]->GetTuple(), mNode.mItems[j]->GetSecondTuple())) return j;
    }
    return mNode.mItemCount;
  }

  cNodeBench mBench;
  tInnerNode mNode;
  cTuple mPoint;
  cChoiceCompanions* mCompanions = nullptr;
  cChoiceCompanion* mCompanion = nullptr;
  uint64_t mStamp = 0;
};

// Every answer the subtree choice asks of the run form equals the word form's: the whole candidate order
// below the bound, ties included, the entries each candidate meets, in entry order, the first box holding the point,
// and each run's volume bound lies at or below every volume of its entries.
void ExpectTheFormsAgree(cCompanionBench& bench, const std::vector<uint32_t>& words, const char* when) {
  cNodeBench::SetWords(bench.mPoint, words);
  const cTuple& point = bench.mPoint;
  std::vector<uint32_t> point32(words.begin(), words.end());
  ASSERT_EQ(bench.mCompanion->FirstHolding(point32.data()), bench.PlainFirstHolding(point)) << when;
  bench.Compare([&](auto& runs, auto& plain) {
    for (const double bound : {1.0, 1e-3, std::numeric_limits<double>::infinity()}) {
      auto fast = runs.Order(point, bound);
      auto slow = plain.Order(point, bound);
      uint32_t a = 0, b = 0, handed = 0;
      for (;;) {
        const bool more = slow.Next(b);
        ASSERT_EQ(fast.Next(a), more) << when << ", bound " << bound << ", after " << handed << " entries";
        if (!more) break;
        ASSERT_EQ(a, b) << when << ", bound " << bound << ", entry " << handed << " of the order";
        handed++;
      }
    }
    plain.MeasureCandidates(point, [](uint32_t, double) {});
    for (uint32_t r = 0; r < bench.mCompanion->RunCount(); r++) {
      for (uint32_t k = cChoiceCompanion::RunStart(r); k < bench.mCompanion->RunEnd(r); k++) {
        ASSERT_LE(bench.mCompanion->RunVolumeBound(r, point32.data()), plain.MeasuredVolume(k)) << when << ", run " << r;
      }
    }
    for (uint32_t j = 0; j < bench.mNode.mItemCount; j++) {
      runs.Enlarge(j, point);
      plain.Enlarge(j, point);
      std::vector<uint32_t> fastMet, slowMet;
      runs.ForEachOtherMet(j, [&fastMet](uint32_t k) { fastMet.push_back(k); return true; });
      plain.ForEachOtherMet(j, [&slowMet](uint32_t k) { slowMet.push_back(k); return true; });
      ASSERT_EQ(fastMet, slowMet) << when << ", entry " << j;
    }
  });
}

}  // namespace

TEST(RunBoxes, AnswerAsTheWordFormOnRandomAndAdversarialNodes) {
  std::mt19937 random(23);
  for (const cSpaceCase& c : kSpaces) {
    for (uint32_t node = 0; node < 6; node++) {
      cCompanionBench bench(c, RandomBoxes(c, random));
      ASSERT_NE(bench.mCompanion, nullptr) << c.dimension << " x " << c.bits;
      for (uint32_t trial = 0; trial < 12; trial++) {
        ExpectTheFormsAgree(bench, RandomPoint(c, random), "built");
        if (HasFatalFailure()) return;
      }
      // Widened entries keep bounds that are only looser, never wrong.
      for (uint32_t trial = 0; trial < 30; trial++) {
        const std::vector<uint32_t> point = RandomPoint(c, random);
        bench.Widen(random() % c.count, point);
        ExpectTheFormsAgree(bench, point, "widened");
        ExpectTheFormsAgree(bench, RandomPoint(c, random), "widened, another point");
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(RunBoxes, ACompanionOfTheWordFormBytesEqualsOneOfTheCornerWords) {
  const cSpaceCase c = {2, 32, 50, 0, false};
  std::mt19937 random(5);
  cCompanionBench bench(c, RandomBoxes(c, random));
  std::vector<uint32_t> corners;
  for (uint32_t k = 0; k < bench.mNode.mItemCount; k++) {
    for (const cTuple* corner : {&bench.mNode.mItems[k]->GetTuple(), &bench.mNode.mItems[k]->GetSecondTuple()}) {
      for (uint32_t word : WordsOf(*corner)) corners.push_back(word);
    }
  }
  cChoiceCompanion& copied = bench.mCompanions->Take(8);
  copied.Build(8, 99, bench.mNode.mItemCount, reinterpret_cast<const uint8_t*>(corners.data()));
  for (uint32_t k = 0; k < bench.mNode.mItemCount; k++) {
    for (uint32_t d = 0; d < 2; d++) {
      ASSERT_EQ(copied.Low(k, d), bench.mCompanion->Low(k, d));
      ASSERT_EQ(copied.High(k, d), bench.mCompanion->High(k, d));
    }
  }
  for (uint32_t trial = 0; trial < 20; trial++) {
    const std::vector<uint32_t> point = RandomPoint(c, random);
    ASSERT_EQ(copied.FirstHolding(point.data()), bench.mCompanion->FirstHolding(point.data()));
  }
}

TEST(ChoiceCompanions, AStampOrIndexThatChangedFindsNoCompanion) {
  const cSpaceCase c = {2, 32, 40, 0, false};
  std::mt19937 random(3);
  cCompanionBench bench(c, RandomBoxes(c, random));
  cChoiceCompanions& companions = *bench.mCompanions;
  EXPECT_EQ(companions.Find(7, bench.mStamp), bench.mCompanion);
  EXPECT_EQ(companions.Find(7, bench.mStamp + 1), nullptr) << "the slot changed since";
  EXPECT_EQ(companions.Find(6, bench.mStamp), nullptr) << "another node";
  bench.Widen(0, RandomPoint(c, random));
  EXPECT_EQ(companions.Find(7, bench.mStamp), bench.mCompanion) << "a widening hands over the slot's new stamp";
  // Building for more nodes than there are companions drops the one used longest ago, never the newest.
  for (int32_t index = 100; index < 100 + static_cast<int32_t>(cChoiceCompanions::COMPANION_COUNT); index++) {
    companions.Take(index).Build(index, 1000 + index, 0, [](uint32_t, uint32_t, uint32_t) { return 0u; });
  }
  EXPECT_EQ(companions.Find(7, bench.mStamp), nullptr);
  EXPECT_NE(companions.Find(100 + cChoiceCompanions::COMPANION_COUNT - 1, 1000 + 100 + cChoiceCompanions::COMPANION_COUNT - 1),
            nullptr);
}

TEST(ChoiceCompanions, OnlySpacesOfOneWordCoordinatesAndLargeNodesGetThem) {
  const struct {
    std::vector<int32_t> bits;
    uint32_t capacity;
    bool ready;
  } cases[] = {{{32, 32}, 100, true},
               {{1, 20, 32}, 100, true},
               {{32, 33}, 100, false},
               {{16, 16}, cChoiceCompanions::FEWEST_ENTRIES - 1, false},
               {std::vector<int32_t>(17, 8), 100, false}};
  for (const auto& c : cases) {
    cRTreeHeader header;
    header.CreateSpaceDescriptor(static_cast<uint32_t>(c.bits.size()), c.bits[0]);
    for (uint32_t d = 0; d < c.bits.size(); d++) header.GetSpaceDescriptor()->SetBitSize(d, c.bits[d]);
    cChoiceCompanions companions;
    EXPECT_EQ(companions.Init(*header.GetSpaceDescriptor(), c.capacity), c.ready) << c.bits.size() << " coordinates";
    EXPECT_EQ(companions.IsReady(), c.ready);
  }
}
