/*
 * Works out how many items fit a node slot, how large the node records are, and how full the tree
 * is. The sizing goes one of two ways: from a chosen inner capacity to the node size, or from a
 * given node size to the capacities. Both end by fitting the leaf capacity with
 * AdjustItemCapacity, and both need the item sizes, extra counts and surpluses set beforehand. All
 * results land in the header's public fields, which the utilization figures and the printed report
 * then read.
 */
#include "header/cTreeHeader.h"

#include <cstdio>

namespace {

// Marks a figure nobody has set yet; the report's cast to int shows it as -1.
const uint32_t UNSET = 0xFFFFFFFFu;
const uint32_t LINK_SIZE = cTreeHeader::NODE_LINK_SIZE;
const uint32_t ITEM_COUNT_SIZE = cTreeHeader::NODE_FIRST_WORD_SIZE;

// Bytes of a node record of one kind; T is uint32_t for the stored (wrapping) sizes, uint64_t for checks.
template <class T>
T NodeRecordSize(T extraItems, T itemCapacity, T itemSize, T extraLinks, T fanoutCapacity) {
  // For example, 30 items of 12 bytes with 30 links and no extras take 360 + 120 + 4 = 484 bytes.
  return (extraItems + itemCapacity) * itemSize + (extraLinks + fanoutCapacity) * LINK_SIZE + ITEM_COUNT_SIZE;
}

// A percentage of whole; 0 when whole is 0, so that a tree without nodes of a kind reports 0.0.
float Percentage(uint32_t part, uint32_t whole) {
  if (whole == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(part) / static_cast<double>(whole) * 100.0);
}

}  // namespace

cTreeHeader::cTreeHeader()
    : mName(),
      mRatio(0.2f),
      mVersion(0),
      mLastNodeIndex(-1),
      mHeight(0),
      mNodeSize(UNSET),
      mRealInnerNodeSize(UNSET),
      mRealLeafNodeSize(UNSET),
      mLeafNodeCount(UNSET),
      mInnerNodeCount(UNSET),
      mLeafItemCount(UNSET),
      mInnerItemCount(UNSET),
      mRootIndex(-1),
      mInnerItemCapacity(UNSET),
      mLeafItemCapacity(UNSET),
      mInnerFanoutCapacity(UNSET),
      mLeafFanoutCapacity(UNSET),
      mInnerFanoutSurplus(-1),
      mLeafFanoutSurplus(-1),
      mInnerExtraItemCount(UNSET),
      mLeafExtraItemCount(UNSET),
      mInnerExtraLinkCount(UNSET),
      mLeafExtraLinkCount(UNSET),
      mNodeItemSize(UNSET),
      mLeafNodeItemSize(UNSET),
      mOverflowItemCount(UNSET),
      mAveragedQueryCounterCount(0),
      mPlainQueryCounterCount(0),
      mQueryTimerCount(0),
      mMeasureQueryTime(false),
      mMeasureQueryCount(false),
      mMeasureCacheTime(false),
      mMeasureCacheCount(false),
      mHeaderSize(2048),
      mMagic(MAGIC),
      mChecksum(0),
      mRecordSize(RECORD_SIZE),
      mQueryStatistics(nullptr),
      mTreePool(nullptr),
      mNodeScratch(nullptr),
      mValuePool(nullptr),
      mTimersHeld(false) {}

// The arguments are widened to 64 bits before the multiplication, so an oversized header shows its
// true size here, where mRealInnerNodeSize would have wrapped to a small one.
uint64_t cTreeHeader::InnerRecordSize() const {
  return NodeRecordSize<uint64_t>(mInnerExtraItemCount, mInnerItemCapacity, mNodeItemSize, mInnerExtraLinkCount,
                                  mInnerFanoutCapacity);
}

uint64_t cTreeHeader::LeafRecordSize() const {
  return NodeRecordSize<uint64_t>(mLeafExtraItemCount, mLeafItemCapacity, mLeafNodeItemSize, mLeafExtraLinkCount,
                                  mLeafFanoutCapacity);
}

uint32_t cTreeHeader::GetLinkCount(bool isLeaf, uint32_t itemCount) const {
  if (isLeaf && mLeafFanoutCapacity == 0) return 0;
  // The sum is signed and 64 bits wide so that a negative surplus can't wrap: 0 items with a
  // surplus of -1 give -1, answered as 0 links, while 5 items with a surplus of 1 give 6.
  const int64_t count = static_cast<int64_t>(itemCount) + (isLeaf ? mLeafFanoutSurplus : mInnerFanoutSurplus);
  return count > 0 ? static_cast<uint32_t>(count) : 0;
}

// Say the inner capacity and fanout are 30, items take 12 bytes and there are no inner extras: the
// node size becomes 484. With 8-byte leaf items, one extra leaf link and no leaf fanout, the leaf
// capacity starts at 30 and grows to 59, whose record takes 480 bytes; 60 would need 488.
uint32_t cTreeHeader::ComputeNodeSize() {
  mInnerFanoutSurplus = static_cast<int32_t>(mInnerFanoutCapacity - mInnerItemCapacity);
  mRealInnerNodeSize = NodeRecordSize<uint32_t>(mInnerExtraItemCount, mInnerItemCapacity, mNodeItemSize,
                                                mInnerExtraLinkCount, mInnerFanoutCapacity);
  mNodeSize = mRealInnerNodeSize;
  mLeafItemCapacity = mInnerItemCapacity;
  // A fanout of 0 means leaves without links and must stay 0. Otherwise the unsigned sum handles a
  // negative surplus by wrapping: -1 and 30 give 29.
  if (mLeafFanoutCapacity != 0) mLeafFanoutCapacity = static_cast<uint32_t>(mLeafFanoutSurplus) + mLeafItemCapacity;
  return AdjustItemCapacity(false);
}

uint32_t cTreeHeader::ComputeNodeCapacity() {
  // The part of an inner record that doesn't grow with the capacity: extra items, extra links and
  // the first word.
  const uint32_t fixed = mNodeItemSize * mInnerExtraItemCount + mInnerExtraLinkCount * LINK_SIZE + ITEM_COUNT_SIZE;
  const uint32_t perItem = mNodeItemSize + LINK_SIZE;
  // With 2048-byte nodes, 12-byte items and no extras, fixed is 4 and perItem is 16, so 2044 / 16
  // gives 127 items. perItem is 0 only when the item size wraps the sum, and the test then avoids
  // a division by zero.
  uint32_t count = perItem == 0 ? 0 : (mNodeSize - fixed) / perItem;
  // Also bounds the loop below, which takes at most this many steps.
  if (count > MAX_ITEM_CAPACITY) count = MAX_ITEM_CAPACITY;
  uint32_t total = perItem * count + static_cast<uint32_t>(mInnerFanoutSurplus) * LINK_SIZE + fixed;
  // The division left the fanout surplus out, so a positive surplus can push the total past the
  // node size; items are dropped until it fits or none are left.
  while (total > mNodeSize && count > 0) {
    total -= perItem;
    count--;
  }
  mInnerItemCapacity = count;
  mInnerFanoutCapacity = count;
  mLeafItemCapacity = count;
  if (mLeafFanoutCapacity != 0) mLeafFanoutCapacity = static_cast<uint32_t>(mLeafFanoutSurplus) + count;
  return AdjustItemCapacity(false);
}

uint32_t cTreeHeader::AdjustItemCapacity(bool inner) {
  // These are references to the header's fields, so the loop changes the stored capacities and
  // real size directly. The remaining figures are only read.
  uint32_t& itemCapacity = inner ? mInnerItemCapacity : mLeafItemCapacity;
  uint32_t& fanoutCapacity = inner ? mInnerFanoutCapacity : mLeafFanoutCapacity;
  uint32_t& realSize = inner ? mRealInnerNodeSize : mRealLeafNodeSize;
  const uint32_t extraItems = inner ? mInnerExtraItemCount : mLeafExtraItemCount;
  const uint32_t itemSize = inner ? mNodeItemSize : mLeafNodeItemSize;
  const uint32_t extraLinks = inner ? mInnerExtraLinkCount : mLeafExtraLinkCount;
  // A growth that overshoots always turns into a shrink, so the first fit after a shrink is the answer.
  bool shrinking = false;
  for (;;) {
    realSize = NodeRecordSize<uint32_t>(extraItems, itemCapacity, itemSize, extraLinks, fanoutCapacity);
    const bool fits = realSize <= mNodeSize;
    // While growing, a fit is not yet the answer because one more item may fit too; only the upper
    // bound ends the search there. After a shrink the next larger capacity is known not to fit.
    if (fits && (shrinking || itemCapacity >= MAX_ITEM_CAPACITY)) return realSize;
    // Stops the unsigned capacity from wrapping below 0. The real size returned then exceeds
    // mNodeSize, which tells the caller that not even an empty node fits.
    if (!fits && itemCapacity == 0) return realSize;
    shrinking = !fits;
    if (fits) {
      itemCapacity++;
      // The fanout moves together with the items, which keeps their difference; a fanout of 0 is
      // left alone because it means no links.
      if (fanoutCapacity != 0) fanoutCapacity++;
    } else {
      itemCapacity--;
      if (fanoutCapacity != 0) fanoutCapacity--;
    }
  }
}

float cTreeHeader::GetInnerUtilization() const {
  return Percentage(mInnerItemCount, mInnerItemCapacity * mInnerNodeCount);
}

float cTreeHeader::GetLeafUtilization() const { return Percentage(mLeafItemCount, mLeafItemCapacity * mLeafNodeCount); }

// Weighs both kinds by their slots instead of averaging the two percentages: 10 of 20 inner slots
// and 90 of 100 leaf slots give 100 / 120, or 83.3, not 70.
float cTreeHeader::GetAverageUtilization() const {
  return Percentage(mInnerItemCount + mLeafItemCount,
                    mInnerItemCapacity * mInnerNodeCount + mLeafItemCapacity * mLeafNodeCount);
}

// A derived header calls this first and appends its own lines, so the last line here need not
// close the report.
int cTreeHeader::PrintInfo(uint32_t rows, uint32_t nodesPerRow) const {
  auto asInt = [](uint32_t value) { return static_cast<int>(value); };
  printf("****************************** Tree statistics: *******************************\n");
  printf("Height:                %d\n", mHeight);
  printf("Inner item capacity:   %d\t Leaf item capacity:   %d\n", asInt(mInnerItemCapacity), asInt(mLeafItemCapacity));
  printf("Inner fanout capacity: %d\t Leaf fanout capacity: %d\n", asInt(mInnerFanoutCapacity),
         asInt(mLeafFanoutCapacity));
  printf("Item count:            %d\t (inner items: %d\t+  leaf items: %d)\n", asInt(mInnerItemCount + mLeafItemCount),
         asInt(mInnerItemCount), asInt(mLeafItemCount));
  printf("Node count:            %d\t (inner nodes: %d\t+  leaf nodes: %d)\n", asInt(GetNodeCount()),
         asInt(mInnerNodeCount), asInt(mLeafNodeCount));
  printf("Average utilization:   %2.1f%%\t (inner nodes: %2.1f%% \t;  leaf nodes: %2.1f%%)\n",
         static_cast<double>(GetAverageUtilization()), static_cast<double>(GetInnerUtilization()),
         static_cast<double>(GetLeafUtilization()));
  printf("Node size:             %dB\n", asInt(mNodeSize));
  printf("Real inner node size:  %dB\t Real leaf node size:  %dB\n", asInt(mRealInnerNodeSize),
         asInt(mRealLeafNodeSize));
  printf("Inner node item size:  %dB\t Leaf node item size:  %dB\n", asInt(mNodeItemSize), asInt(mLeafNodeItemSize));
  return printf("Cache size [node]:     %d (H=%d,N=%d)\n", asInt(rows * nodesPerRow), asInt(rows), asInt(nodesPerRow));
}
