/*
 * Turns the callbacks of a node walk into kv_node records for the host's visitor. For a node with
 * items, VisitInner or VisitLeaf first puts its box in mLow and mHigh, Describe encodes that box
 * into the box buffers, and Hand passes the record on. The record's pointers lead into buffers
 * that later nodes overwrite, so a host must copy what it wants to keep. A non-zero answer sets
 * mStopped, after which Reaches refuses every further node.
 */
#include "api/cNodeVisit.h"

#include "stream/cRecordStream.h"

// The codec is kept by reference and must outlive the visit. Both box buffers get their full size
// here, since Describe writes through them without checking.
cNodeVisit::cNodeVisit(const cRTreeHeader& header, const cPointCodec& codec, uint32_t levels, bool withPoints,
                       kv_node_visitor visitor, void* context)
    : mCodec(codec),
      mLevels(levels),
      mWithPoints(withPoints),
      mHasWords(codec.CheckWordForm().IsOk()),
      mVisitor(visitor),
      mContext(context),
      mBoxBytes(2 * codec.GetPointBytes()),
      mBoxWords(2 * codec.GetDimension()) {
  mLow.Resize(header.GetSpaceDescriptor());
  mHigh.Resize(header.GetSpaceDescriptor());
}

bool cNodeVisit::Problem(const std::string& text) {
  if (mProblemCount++ == 0) mFirstProblem = text;
  return true;
}

bool cNodeVisit::VisitInner(const tInnerNode& node, uint32_t index, uint32_t level, const cNodeWalk::cOrigin& origin) {
  if (!Reaches(level)) return false;
  // An empty node has no last entry to name, so the corners keep an earlier box; Describe leaves
  // before reading them.
  if (node.mItemCount != 0) node.GetMbr(0, node.mItemCount - 1, mLow, mHigh);
  Hand(Describe(index, level, node.mItemCount, false, origin));
  return !mStopped;
}

void cNodeVisit::VisitLeaf(const cRTreeLeafNode& leaf, uint32_t index, uint32_t level,
                           const cNodeWalk::cOrigin& origin) {
  if (!Reaches(level)) return;  // the lone leaf of an empty tree is reached without a Follow
  if (leaf.mItemCount != 0) leaf.GetMbr(mLow, mHigh);
  kv_node node = Describe(index, level, leaf.mItemCount, true, origin);
  if (mWithPoints) {
    const uint32_t bytes = mCodec.GetPointBytes(), dimension = mCodec.GetDimension();
    mPointBytes.resize(static_cast<size_t>(leaf.mItemCount) * bytes);
    mPointWords.resize(mHasWords ? static_cast<size_t>(leaf.mItemCount) * dimension : 0);
    mValues.resize(leaf.mItemCount);
    for (uint32_t i = 0; i < leaf.mItemCount; i++) {
      Encode(leaf.mItems[i]->GetTuple(), mPointBytes.data() + static_cast<size_t>(i) * bytes,
             mHasWords ? mPointWords.data() + static_cast<size_t>(i) * dimension : nullptr);
      mValues[i] = leaf.mItems[i]->mData;
    }
    // The pointers are taken once the buffers have their final size, since a resize may move them.
    // An empty leaf keeps null pointers.
    if (leaf.mItemCount != 0) {
      node.point_bytes = mPointBytes.data();
      node.points = mHasWords ? mPointWords.data() : nullptr;
      node.values = mValues.data();
    }
  }
  Hand(node);
}

// Asked before descending: with mLevels 2, level 0 passes because 1 < 2, while level 1 is refused
// because 2 < 2 fails.
bool cNodeVisit::Follow(const tInnerNode&, uint32_t, uint32_t level) { return Reaches(level + 1); }

kv_node cNodeVisit::Describe(uint32_t index, uint32_t level, uint32_t items, bool isLeaf,
                             const cNodeWalk::cOrigin& origin) {
  kv_node node{};
  node.level = level;
  node.slot = index;
  node.is_leaf = isLeaf ? 1 : 0;
  node.item_count = items;
  node.parent = origin.mParent;
  node.entry = origin.mEntry;
  if (items == 0) return node;
  const uint32_t bytes = mCodec.GetPointBytes(), dimension = mCodec.GetDimension();
  Encode(mLow, mBoxBytes.data(), mHasWords ? mBoxWords.data() : nullptr);
  Encode(mHigh, mBoxBytes.data() + bytes, mHasWords ? mBoxWords.data() + dimension : nullptr);
  node.low_bytes = mBoxBytes.data();
  node.high_bytes = mBoxBytes.data() + bytes;
  if (mHasWords) {
    node.low = mBoxWords.data();
    node.high = mBoxWords.data() + dimension;
  }
  return node;
}

void cNodeVisit::Encode(const cTuple& tuple, uint8_t* bytes, uint64_t* words) const {
  const uint32_t length = mCodec.GetPointBytes();
  // The stream writes straight into the caller's bytes, and the words are then decoded from them,
  // so the tuple must be written first.
  cRecordStream stream(bytes, length, 0);
  tuple.WriteTo(stream);
  if (words != nullptr) mCodec.ToWords(bytes, words);
}
