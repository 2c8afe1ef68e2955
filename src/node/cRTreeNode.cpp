/*
 * Chooses the entry under which a point is inserted and divides the entries of an inner node.
 * ChooseSubtree offers the entries to cSubtreeChoice through cEntries and stores a widened box in
 * the chosen entry. For a split, DivideMbr sorts the entries in each dimension, has BuildRunBoxes
 * prepare the boxes on both sides of every cut, and compares candidate cuts. SplitDisMbrs then
 * parts the entries by the recorded box, or by position if that fails. Boxes and the temporary
 * node live in scratch shared through the tree header.
 */
#include "node/cRTreeNode.h"

#include "algorithm/cDivisionOrder.h"
#include "algorithm/cEnlargementBoxes.h"
#include "algorithm/cNodeScratch.h"
#include "algorithm/cSubtreeChoice.h"
#include "common/cAssert.h"
#include "common/cFatal.h"
#include "common/cHyperRectangle.h"
#include "common/cTuple.h"
#include "measure/cQueryStatistics.h"

// The node's entries as the subtree choice reads them.
template <class TItem>
class cRTreeNode<TItem>::cEntries {
 public:
  explicit cEntries(const cRTreeNode& node) : mNode(node) {}
  uint32_t Count() const { return mNode.mItemCount; }
  // Stops at the first match in entry order; a result equal to Count() means that no box holds the
  // point.
  uint32_t FirstHolding(const cTuple& point) const {
    uint32_t j = 0;
    while (j < mNode.mItemCount && !point.IsInRectangle(mNode.LowOf(j), mNode.HighOf(j))) j++;
    return j;
  }
  template <class Visit>
  void WithBoxes(cNodeScratch& scratch, Visit visit) const {
    const cSpaceDescriptor& space = *mNode.mTreeHeader->GetSpaceDescriptor();
    if (cWordBoxes<>::Fits(space, mNode.mItemCount, scratch.CornerWordCount())) {
      WithWordBoxes(scratch, space, mNode.mItemCount, scratch.CornerWords(), visit,
                    [this](uint32_t k, uint32_t corner, uint32_t order) {
                      // Corner 0 is the low one, any other the high one. Only word 0 is read, so
                      // this path relies on Fits to turn away wider coordinates.
                      const cTuple& tuple = corner == 0 ? mNode.LowOf(k) : mNode.HighOf(k);
                      return tuple.GetCoordinates()[order].GetWord(0);
                    });
    } else {
      cTupleBoxes<cRTreeNode> boxes(mNode, scratch);
      visit(boxes);
    }
  }

 private:
  const cRTreeNode& mNode;
};

template <class TItem>
void cRTreeNode<TItem>::CountOverlap() const {
  this->mTreeHeader->mQueryStatistics->GetCounter(cQueryStatistics::OVERLAP_COUNTER).Increment();
}

template <class TItem>
void cRTreeNode<TItem>::GetMbr(uint32_t first, uint32_t last, cTuple& ql, cTuple& qh) const {
  KELVARA_ASSERT(first <= last && last < this->mItemCount, "first <= last && last < mItemCount", "cRTreeNode");
  ql = LowOf(first);
  qh = HighOf(first);
  for (uint32_t i = first + 1; i <= last; i++) {
    LowOf(i).ExtendMbr(ql, qh);
    HighOf(i).ExtendMbr(ql, qh);
  }
}

template <class TItem>
bool cRTreeNode<TItem>::ChooseSubtree(const cTuple& point, uint32_t& position) {
  cEntries entries(*this);
  if (!cSubtreeChoice::Choose(entries, *this->mTreeHeader, point, position)) return false;
  cNodeScratch& scratch = *this->mTreeHeader->mNodeScratch;
  // Slots 2 and 3 carry the widened low and high corners over from Choose, so nothing may reuse
  // them in between.
  this->mItems[position]->SetTuple(scratch.ChoiceTuple(2));
  this->mItems[position]->SetSecondTuple(scratch.ChoiceTuple(3));
  return true;
}

template <class TItem>
void cRTreeNode<TItem>::SortItems(uint32_t order) {
  // Order by high corner does not part the boxes by itself: [1,3] sorts before [2,5], yet they
  // overlap. DivideMbr therefore tests the boxes of both sides.
  this->SortItemsBy(order, [](const TItem& item) -> const cTuple& { return item.GetSecondTuple(); });
}

template <class TItem>
bool cRTreeNode<TItem>::DivideMbr(cTuple& ql, cTuple& qh) {
  cNodeScratch& scratch = *this->mTreeHeader->mNodeScratch;
  const uint32_t count = this->mItemCount;
  // A division is recorded only when its measure is strictly below these limits; if none is,
  // SplitDisMbrs divides by position.
  double smallestVolume = 1.0;
  double smallestOverlap = 1.0;
  bool disjoint = false;
  bool recorded = false;
  const uint32_t dimension = this->mTreeHeader->GetSpaceDescriptor()->GetDimension();
  for (uint32_t d = 0; d < dimension; d++) {
    SortItems(d);
    // The run boxes follow the current order of the entries, so each sort makes them stale.
    BuildRunBoxes(scratch);
    cDivisionOrder order(count, 0.5, false);
    uint32_t h = 0;
    while (order.Next(h)) {
      // The boxes of entries 0..h and h+1..count-1, as GetMbr gives them.
      const cTuple& firstLow = scratch.RunCorner(cNodeScratch::HEAD_RUN, 0, h);
      const cTuple& firstHigh = scratch.RunCorner(cNodeScratch::HEAD_RUN, 1, h);
      const cTuple& secondLow = scratch.RunCorner(cNodeScratch::TAIL_RUN, 0, h + 1);
      const cTuple& secondHigh = scratch.RunCorner(cNodeScratch::TAIL_RUN, 1, h + 1);
      if (!cHyperRectangle::IsIntersected(firstLow, firstHigh, secondLow, secondHigh)) {
        const double sum =
            cHyperRectangle::Volume(secondLow, secondHigh) + cHyperRectangle::Volume(firstLow, firstHigh);
        // The two limits are kept apart, so a disjoint division replaces an overlapping one: after
        // an overlap of 0.01, a first disjoint sum of 0.3 is still below 1.0 and wins.
        if (sum < smallestVolume) {
          smallestVolume = sum;
          ql = firstLow;
          qh = firstHigh;
          disjoint = recorded = true;
        }
        break;
      }
      // If the second box lay within the first, every entry of the second part would pass the
      // containment test in SplitDisMbrs and the sibling would get none.
      if (!disjoint && !cHyperRectangle::IsContained(firstLow, firstHigh, secondLow, secondHigh)) {
        const double overlap = cHyperRectangle::IntersectionVolume(firstLow, firstHigh, secondLow, secondHigh);
        if (overlap < smallestOverlap) {
          smallestOverlap = overlap;
          ql = firstLow;
          qh = firstHigh;
          recorded = true;
        }
      }
    }
  }
  if (!disjoint) CountOverlap();
  return recorded;
}

// Head run h: the box of entries 0..h; tail run h: that of entries h..count-1. Each grows from its
// neighbour by one entry, so all of them take one pass each way.
template <class TItem>
void cRTreeNode<TItem>::BuildRunBoxes(cNodeScratch& scratch) const {
  const uint32_t count = this->mItemCount;
  // In one dimension, entries [1,2], [4,5], [3,7] give head runs [1,2], [1,5], [1,7] and tail runs
  // [1,7], [3,7], [3,7]. The cut at h = 0 compares [1,2] with [3,7] and finds them disjoint.
  for (uint32_t h = 0; h < count; h++) {
    cTuple& low = scratch.RunCorner(cNodeScratch::HEAD_RUN, 0, h);
    cTuple& high = scratch.RunCorner(cNodeScratch::HEAD_RUN, 1, h);
    if (h == 0) {
      GetMbr(0, 0, low, high);
    } else {
      low = scratch.RunCorner(cNodeScratch::HEAD_RUN, 0, h - 1);
      high = scratch.RunCorner(cNodeScratch::HEAD_RUN, 1, h - 1);
      LowOf(h).ExtendMbr(low, high);
      HighOf(h).ExtendMbr(low, high);
    }
  }
  for (uint32_t h = count; h-- > 0;) {
    cTuple& low = scratch.RunCorner(cNodeScratch::TAIL_RUN, 0, h);
    cTuple& high = scratch.RunCorner(cNodeScratch::TAIL_RUN, 1, h);
    if (h + 1 == count) {
      GetMbr(h, h, low, high);
    } else {
      low = scratch.RunCorner(cNodeScratch::TAIL_RUN, 0, h + 1);
      high = scratch.RunCorner(cNodeScratch::TAIL_RUN, 1, h + 1);
      LowOf(h).ExtendMbr(low, high);
      HighOf(h).ExtendMbr(low, high);
    }
  }
}

template <class TItem>
void cRTreeNode<TItem>::SplitDisMbrs(cRTreeNode& sibling) {
  cNodeScratch& scratch = *this->mTreeHeader->mNodeScratch;
  cTuple& ql = scratch.InnerDivisionCorner(0);
  cTuple& qh = scratch.InnerDivisionCorner(1);
  cRTreeNode& first = scratch.TemporaryNode();
  const bool recorded = DivideMbr(ql, qh);
  if (recorded) {
    this->Partition(first, sibling, [&ql, &qh](const TItem& item, uint32_t) {
      return cHyperRectangle::IsContained(ql, qh, item.GetTuple(), item.GetSecondTuple());
    });
  }
  if (!recorded || first.mItemCount == 0 || sibling.mItemCount == 0) {
    // No box parts the entries (all share one box, say): divide by position at the first candidate.
    uint32_t h = 0;
    cDivisionOrder(this->mItemCount, 0.5, false).Next(h);
    // Parts the node's own entries, still complete because TakeItems comes last. With h = 2 and
    // five entries, positions 0 to 2 stay and two move.
    this->Partition(first, sibling, [h](const TItem&, uint32_t position) { return position <= h; });
  }
  if (first.mItemCount == 0 || sibling.mItemCount == 0) {
    // A node with fewer than two entries cannot give two non-empty parts and ends here.
    Fatal("Critical Error: cRTreeNode::SplitDisMbrs(): One new node has only 0 items!", 0);
  }
  this->TakeItems(first);
}

template class cRTreeNode<cRTreeItem>;
