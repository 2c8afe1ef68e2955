// Hands each node the one node walk reaches to a host's kv_node_visitor: its level, slot, link and item
// count, the box of what it holds in both point forms and, when asked, a leaf's points and values. The
// walk's problems are counted and passed by, the first kept for the status; the host's non-zero answer
// ends the walk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/cPointCodec.h"
#include "kelvara_index.h"
#include "tree/cNodeWalk.h"

class cNodeVisit final : public cNodeWalk::cVisitor {
 public:
  // `levels`: how many levels from the root to visit (0: all).
  cNodeVisit(const cRTreeHeader& header, const cPointCodec& codec, uint32_t levels, bool withPoints,
             kv_node_visitor visitor, void* context);

  bool Problem(const std::string& text) override;
  bool VisitInner(const tInnerNode& node, uint32_t index, uint32_t level, const cNodeWalk::cOrigin& origin) override;
  void VisitLeaf(const cRTreeLeafNode& leaf, uint32_t index, uint32_t level, const cNodeWalk::cOrigin& origin) override;
  bool Follow(const tInnerNode& node, uint32_t entry, uint32_t level) override;

  uint64_t GetProblemCount() const { return mProblemCount; }
  const std::string& GetFirstProblem() const { return mFirstProblem; }

 private:
  bool Reaches(uint32_t level) const { return !mStopped && (mLevels == 0 || level < mLevels); }
  // The node's fields common to both kinds, its box from mLow and mHigh unless it is empty.
  kv_node Describe(uint32_t index, uint32_t level, uint32_t items, bool isLeaf, const cNodeWalk::cOrigin& origin);
  // A tuple of the space in the byte form at `bytes`, and in the word form at `words` when there is one.
  void Encode(const cTuple& tuple, uint8_t* bytes, uint64_t* words) const;
  void Hand(const kv_node& node) { mStopped = mVisitor(mContext, &node) != 0; }

  const cPointCodec& mCodec;
  uint32_t mLevels;
  bool mWithPoints;
  bool mHasWords;  // every dimension fits a word
  kv_node_visitor mVisitor;
  void* mContext;
  bool mStopped = false;
  uint64_t mProblemCount = 0;
  std::string mFirstProblem;
  cTuple mLow, mHigh;                        // box of the node at hand
  std::vector<uint8_t> mBoxBytes;            // its corners, low then high
  std::vector<uint64_t> mBoxWords;
  std::vector<uint8_t> mPointBytes;          // a leaf's points with mWithPoints
  std::vector<uint64_t> mPointWords;
  std::vector<int32_t> mValues;
};
