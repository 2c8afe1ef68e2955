// A header wired to a tree pool and query statistics as a tree wires its own, so the node algorithms run
// on hand-built nodes without a tree or a file.
#pragma once

#include <cstdint>
#include <vector>

#include "header/cRTreeHeader.h"
#include "node/cRTreeItem.h"
#include "node/cRTreeLeafItem.h"
#include "node/cRTreeLeafNode.h"
#include "node/cRTreeNode.h"
#include "storage/cTreePool.h"
#include "measure/cQueryStatistics.h"

// Every dimension `bits` wide; capacities as given, the other node figures at their defaults.
class cNodeBench {
 public:
  cNodeBench(uint32_t dimension, int32_t bits, uint32_t innerCapacity, uint32_t leafCapacity) {
    mHeader.CreateSpaceDescriptor(dimension, bits);
    mHeader.SetNodeItemSize(cRTreeItem::GetSize(&mHeader));
    mHeader.SetLeafNodeItemSize(cRTreeLeafItem::GetSize(&mHeader));
    mHeader.mInnerItemCapacity = innerCapacity;
    mHeader.mInnerFanoutCapacity = innerCapacity;
    mHeader.mLeafItemCapacity = leafCapacity;
    mStatistics.Init(mHeader.mAveragedQueryCounterCount, mHeader.mPlainQueryCounterCount, mHeader.mQueryTimerCount);
    mPool.Init(&mHeader);
    mHeader.mTreePool = &mPool;
    mHeader.mNodeScratch = &mPool.GetScratch();
    mHeader.mQueryStatistics = &mStatistics;
  }

  uint32_t OverlapCount() { return mStatistics.GetCounter(cQueryStatistics::OVERLAP_COUNTER).GetValue(); }

  // A leaf holding the points, value i for point i.
  void FillLeaf(cRTreeLeafNode& leaf, const std::vector<std::vector<uint32_t>>& points) {
    leaf.Init(&mHeader, true);
    leaf.mItemCount = 0;
    cRTreeLeafItem item(&mHeader);
    for (uint32_t i = 0; i < points.size(); i++) {
      SetWords(item.GetTuple(), points[i]);
      item.mData = static_cast<int32_t>(i);
      leaf.AppendItem(item, 0);
    }
  }

  // An inner node holding the boxes {low, high}, link 100 + i for box i.
  void FillNode(tInnerNode& node, const std::vector<std::vector<std::vector<uint32_t>>>& boxes) {
    node.Init(&mHeader, false);
    node.mItemCount = 0;
    cRTreeItem item;
    item.Resize(&mHeader);
    for (uint32_t i = 0; i < boxes.size(); i++) {
      SetWords(item.GetTuple(), boxes[i][0]);
      SetWords(item.GetSecondTuple(), boxes[i][1]);
      node.AddItem(item, 100 + i);
    }
  }

  static void SetWords(cTuple& tuple, const std::vector<uint32_t>& words) {
    for (uint32_t d = 0; d < words.size(); d++) tuple.GetValue(d).SetInt(words[d]);
  }

  cRTreeHeader mHeader;
  cTreePool mPool;
  cQueryStatistics mStatistics;
};

// The values of a leaf's items, in item order.
inline std::vector<int32_t> ValuesOf(const cRTreeLeafNode& leaf) {
  std::vector<int32_t> values;
  for (uint32_t i = 0; i < leaf.mItemCount; i++) values.push_back(leaf.mItems[i]->mData);
  return values;
}

// The links of a node's entries, in entry order.
inline std::vector<uint32_t> LinksOf(const tInnerNode& node) {
  std::vector<uint32_t> links;
  for (uint32_t i = 0; i < node.mItemCount; i++) links.push_back(node.mLinks[i]);
  return links;
}

// The lowest words of a tuple's coordinates.
inline std::vector<uint32_t> WordsOf(const cTuple& tuple) {
  std::vector<uint32_t> words;
  for (uint32_t d = 0; d < tuple.GetDimension(); d++) words.push_back(tuple.GetValue(d).GetWord(0));
  return words;
}
