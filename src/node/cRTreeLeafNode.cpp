/*
 * Computes the boxes of runs of points and uses them to split a leaf in two. SplitDisMbrs asks
 * DivideMbr for a box; it tries one candidate in each dimension and turns to DivideAnywhere when
 * none is taken, and both judge candidates through TakeIfSmaller. The searches sort the items anew
 * for every dimension, so their result is a box and not a position, and each point is then sent by
 * whether it lies in that box.
 */
#include "node/cRTreeLeafNode.h"

#include <limits>

#include "algorithm/cDivisionOrder.h"
#include "algorithm/cNodeScratch.h"
#include "common/cAssert.h"
#include "common/cHyperRectangle.h"

namespace {

const uint32_t MAX_WORD_DIMENSION = 16;  // of the spaces whose boxes GetMbr gathers in words

// Whether every coordinate of `space` is one word, in few enough dimensions.
bool HasWordCoordinates(const cSpaceDescriptor& space) {
  if (space.GetDimension() > MAX_WORD_DIMENSION) return false;
  for (uint32_t d = 0; d < space.GetDimension(); d++) {
    // A word holds 32 bits, so within this limit comparing low words compares whole coordinates.
    if (space.GetBitSize(d) < 1 || space.GetBitSize(d) > 32) return false;
  }
  return true;
}

}  // namespace

void cRTreeLeafNode::GetMbr(uint32_t first, uint32_t last, cTuple& ql, cTuple& qh) const {
  KELVARA_ASSERT(first <= last && last < mItemCount, "first <= last && last < mItemCount", "cRTreeLeafNode");
  ql = PointOf(first);
  qh = ql;
  const cSpaceDescriptor& space = *mTreeHeader->GetSpaceDescriptor();
  if (!HasWordCoordinates(space)) {
    for (uint32_t i = first + 1; i <= last; i++) PointOf(i).ExtendMbr(ql, qh);
    return;
  }
  // The box of points grows by the smallest and the largest word in every dimension, as ExtendMbr grows it.
  const uint32_t dimension = space.GetDimension();
  uint32_t low[MAX_WORD_DIMENSION], high[MAX_WORD_DIMENSION];
  // Seeded from the first point, so a run of one gives that point as both corners; points (3,9)
  // and (5,2) give low (3,2) and high (5,9).
  for (uint32_t d = 0; d < dimension; d++) low[d] = high[d] = ql.GetValue(d).GetLowWord();
  for (uint32_t i = first + 1; i <= last; i++) {
    const cBitString* point = PointOf(i).GetCoordinates();
    for (uint32_t d = 0; d < dimension; d++) {
      const uint32_t t = point[d].GetLowWord();
      low[d] = t < low[d] ? t : low[d];
      high[d] = t > high[d] ? t : high[d];
    }
  }
  for (uint32_t d = 0; d < dimension; d++) {
    ql.GetValue(d).SetInt(low[d]);
    qh.GetValue(d).SetInt(high[d]);
  }
}

void cRTreeLeafNode::GetMbr(cTuple& ql, cTuple& qh) const { GetMbr(0, mItemCount - 1, ql, qh); }

void cRTreeLeafNode::SortItems(uint32_t order) {
  SortItemsBy(order, [](const cRTreeLeafItem& item) -> const cTuple& { return item.GetTuple(); });
}

bool cRTreeLeafNode::TakeIfSmaller(uint32_t h, double& smallest, cTuple& ql, cTuple& qh) const {
  cNodeScratch& scratch = *mTreeHeader->mNodeScratch;
  cTuple& firstLow = scratch.PartTuple(0);
  cTuple& firstHigh = scratch.PartTuple(1);
  cTuple& secondLow = scratch.PartTuple(2);
  cTuple& secondHigh = scratch.PartTuple(3);
  GetMbr(0, h, firstLow, firstHigh);
  GetMbr(h + 1, mItemCount - 1, secondLow, secondHigh);
  const double sum = cHyperRectangle::Volume(secondLow, secondHigh) + cHyperRectangle::Volume(firstLow, firstHigh);
  // ql and qh change only when the division is taken, so a rejected one leaves the best box so
  // far.
  if (!(sum < smallest)) return false;
  smallest = sum;
  ql = firstLow;
  qh = firstHigh;
  return true;
}

bool cRTreeLeafNode::DivideMbr(cTuple& ql, cTuple& qh) {
  // A sum of 1.0 or more is not taken here; if no dimension does better, DivideAnywhere searches
  // again from infinity.
  double smallest = 1.0;
  bool taken = false;
  const uint32_t dimension = ql.GetSpaceDescriptor()->GetDimension();
  for (uint32_t d = 0; d < dimension; d++) {
    SortItems(d);
    cDivisionOrder order(mItemCount, 0.75, true);
    uint32_t h = 0;
    while (order.Next(h)) {
      // Only the lowest words are compared here; wider differences are left to the full search.
      if (PointOf(h).GetValue(d).GetWord(0) == PointOf(h + 1).GetValue(d).GetWord(0)) continue;
      // The call stands left of the || so that it still runs once taken is true. The break then
      // limits each dimension to its first separable candidate.
      taken = TakeIfSmaller(h, smallest, ql, qh) || taken;
      break;
    }
  }
  return taken || DivideAnywhere(ql, qh);
}

bool cRTreeLeafNode::DivideAnywhere(cTuple& ql, cTuple& qh) {
  double smallest = std::numeric_limits<double>::infinity();
  bool taken = false;
  const uint32_t dimension = ql.GetSpaceDescriptor()->GetDimension();
  for (uint32_t d = 0; d < dimension; d++) {
    SortItems(d);
    for (uint32_t h = 0; h + 1 < mItemCount; h++) {
      // The points past h must lie above it in coordinate d, or the first part's box could hold
      // some of them too.
      if (PointOf(h).GetValue(d) == PointOf(h + 1).GetValue(d)) continue;
      taken = TakeIfSmaller(h, smallest, ql, qh) || taken;
    }
  }
  return taken;
}

bool cRTreeLeafNode::SplitDisMbrs(cRTreeLeafNode& sibling) {
  cNodeScratch& scratch = *mTreeHeader->mNodeScratch;
  cTuple& ql = scratch.LeafDivisionCorner(0);
  cTuple& qh = scratch.LeafDivisionCorner(1);
  cRTreeLeafNode& first = scratch.TemporaryLeaf();
  const bool divided = DivideMbr(ql, qh);
  if (divided) {
    Partition(first, sibling,
              [&ql, &qh](const cRTreeLeafItem& item, uint32_t) { return item.GetTuple().IsInRectangle(ql, qh); });
  } else {
    // One point stored many times: the leaf keeps one copy, so later copies fill the sibling it chooses.
    Partition(first, sibling, [](const cRTreeLeafItem&, uint32_t position) { return position == 0; });
  }
  // The kept part was gathered in the scratch leaf and replaces this leaf's items only now, after
  // Partition has read them.
  TakeItems(first);
  return divided;
}
