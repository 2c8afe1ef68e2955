// cRTree::Insert: one descent that chooses and widens entries, the leaf append, and an ascent that carries
// splits upwards to a new root. The path lives in two preallocated stacks; nothing is allocated.
#include <cstring>

#include "header/cLimits.h"
#include "algorithm/cChoiceCompanions.h"
#include "algorithm/cNodeScratch.h"
#include "algorithm/cRunBoxes.h"
#include "tree/cRTree.h"
#include "algorithm/cSubtreeChoice.h"
#include "record/cCornerChoice.h"
#include "validate/cTreeLink.h"
#include "common/cFatal.h"
#include "common/cHyperRectangle.h"

namespace {

const uint32_t POSITION_GROUP = 1;  // value pool group of the position stack, buffer 0

// The working state of one insertion, over the tree's cache, pools and header.
class cInsertion {
 public:
  cInsertion(cTreeCache& cache, cTreePool& pool, cRTreePool& valuePool, cRTreeHeader& header)
      : mCache(cache),
        mHeader(header),
        mNodePath(pool.GetBuffer(cTreePool::PATH_BUFFER)),
        mPositions(valuePool.GetBuffer(POSITION_GROUP, 0)),
        mNode(*pool.GetNode(cTreePool::INSERT_NODES, 0)),
        mSibling(*pool.GetNode(cTreePool::INSERT_NODES, 1)),
        mNewRoot(*pool.GetNode(cTreePool::INSERT_NODES, 2)),
        mLeaf(*pool.GetLeafNode(cTreePool::INSERT_LEAVES, 0)),
        mLeafSibling(*pool.GetLeafNode(cTreePool::INSERT_LEAVES, 1)),
        mFirstEntry(*pool.GetItem(cTreePool::INSERT_ENTRIES, 0)),
        mLeft(*pool.GetItem(cTreePool::INSERT_ENTRIES, 1)),
        mRight(*pool.GetItem(cTreePool::INSERT_ENTRIES, 2)) {}

  bool Run(const cRTreeLeafItem& item) {
    switch (Descend(item)) {
      case eDescent::STORED:
        return true;
      case eDescent::DAMAGED:
        return Damaged();
      case eDescent::TOO_DEEP:
        return false;
      case eDescent::OVERFLOWED:
        break;
    }
    SplitLeaf();
    return Ascend();
  }

 private:
  // TOO_DEEP: the splits would reach a root that may not grow; nothing is appended.
  enum class eDescent { STORED, OVERFLOWED, DAMAGED, TOO_DEEP };

  // Down from the root to a leaf, choosing (and widening) one entry per inner node; appends the item.
  eDescent Descend(const cRTreeLeafItem& item) {
    const cTuple& point = item.GetTuple();
    uint32_t x = static_cast<uint32_t>(mHeader.mRootIndex);
    mLevel = 0;
    // Splits climb as far as the nodes are full, so the root splits exactly when every node on the path is.
    bool pathFull = true;
    for (;;) {
      if (!cTreeLink::IsConsistent(mHeader, x, mLevel)) return eDescent::DAMAGED;
      mNodePath[mLevel++] = static_cast<int32_t>(x);
      if ((x & LEAF_FLAG) != 0) {
        const cNodeRecord* cached = mCache.PeekLeafNode(x);
        if (cached == nullptr) return eDescent::DAMAGED;
        const bool overflows = cached->GetItemCount() >= mHeader.mLeafItemCapacity;
        pathFull = pathFull && overflows;
        if (pathFull && mHeader.mHeight >= cLimits::MAX_HEIGHT) return eDescent::TOO_DEEP;
        // A leaf about to split is worked on in the pool; any other takes the item in its cache slot if it can.
        cNodeRecord* slot = overflows ? nullptr : mCache.EditSlot(*cached);
        if (slot != nullptr && slot->CanAppend()) {
          slot->Append(item);
          mHeader.mLeafItemCount++;
          mCache.WriteLeafNode(*slot);
          return eDescent::STORED;
        }
        if (!cached->Decode(mLeaf)) return eDescent::DAMAGED;
        mLeaf.AppendItem(item, 0);
        mHeader.mLeafItemCount++;
        if (overflows) return eDescent::OVERFLOWED;
        mCache.WriteLeafNode(mLeaf);
        return eDescent::STORED;
      }
      const cNodeRecord* cached = mCache.PeekNode(x);
      if (cached == nullptr) return eDescent::DAMAGED;
      pathFull = pathFull && cached->GetItemCount() >= mHeader.mInnerItemCapacity;
      uint32_t position = 0;
      if (cached->GetItemCount() == 0) {
        // The empty root of a new tree: its first entry leads to the first leaf, the last node made.
        const uint32_t link = static_cast<uint32_t>(mHeader.mLastNodeIndex) | LEAF_FLAG;
        if (!cTreeLink::IsConsistent(mHeader, link, mLevel)) return eDescent::DAMAGED;
        if (!cached->Decode(mNode)) return eDescent::DAMAGED;
        mFirstEntry.SetTuple(point);
        mFirstEntry.SetSecondTuple(point);
        mNode.AddItem(mFirstEntry, link);
        mHeader.mInnerItemCount++;
        mCache.WriteNode(mNode);
        x = link;
      } else {
        if (!Choose(*cached, point, position, x)) return eDescent::DAMAGED;
      }
      StorePosition(mLevel - 1, position);
    }
  }

  // Chooses the entry of the peeked inner node for `point`, widens it where the choice asks, and gives its
  // link in `link`. A narrow space's record is read and changed where it lies; any other node is decoded.
  bool Choose(const cNodeRecord& cached, const cTuple& point, uint32_t& position, uint32_t& link) {
    const cSpaceDescriptor& space = *mHeader.GetSpaceDescriptor();
    cNodeScratch& scratch = *mHeader.mNodeScratch;
    if (cWordBoxes<>::Fits(space, cached.GetItemCount(), scratch.CornerWordCount())) {
      cRecordEntries entries(cached, space, mCache.GetLayout(), scratch.Companions());
      const bool widened = cSubtreeChoice::Choose(entries, mHeader, point, position);
      link = cached.GetLink(position);
      if (!widened) return true;
      cNodeRecord* slot = mCache.EditSlot(cached);
      if (slot != nullptr) {
        slot->SetEntryBox(position, scratch.ChoiceTuple(2), scratch.ChoiceTuple(3));
        mCache.WriteNode(*slot);
        entries.Widened(position, scratch.ChoiceTuple(2), scratch.ChoiceTuple(3), *slot);
        return true;
      }
      if (!cached.Decode(mNode)) return false;
      mNode.mItems[position]->SetTuple(scratch.ChoiceTuple(2));
      mNode.mItems[position]->SetSecondTuple(scratch.ChoiceTuple(3));
      mCache.WriteNode(mNode);
      return true;
    }
    if (!cached.Decode(mNode)) return false;
    if (mNode.ChooseSubtree(point, position)) mCache.WriteNode(mNode);
    link = mNode.mLinks[position];
    return true;
  }

  // An inner record's entries as the subtree choice reads them, corners taken from the record's words, or
  // from the node's companion where it has one or the choice builds one.
  class cRecordEntries {
   public:
    cRecordEntries(const cNodeRecord& record, const cSpaceDescriptor& space, const cRecordLayout& layout,
                   cChoiceCompanions* companions)
        : mRecord(record),
          mSpace(space),
          mLayout(layout),
          mCompanions(record.GetItemCount() >= cChoiceCompanions::FEWEST_ENTRIES ? companions : nullptr),
          mCompanion(mCompanions != nullptr ? mCompanions->Find(record.mIndex, record.mChangeStamp) : nullptr) {}
    uint32_t Count() const { return mRecord.GetItemCount(); }
    // The entries that hold a point are those that meet it as a box, which a plane's scan tests in vector
    // registers.
    uint32_t FirstHolding(const cTuple& point) const {
      if (mCompanion != nullptr) {
        uint32_t words[cChoiceCompanion::MAX_DIMENSION];
        for (uint32_t d = 0; d < mSpace.GetDimension(); d++) words[d] = point.GetCoordinates()[d].GetWord(0);
        return mCompanion->FirstHolding(words);
      }
      auto run = [this](const auto& corners) { return mRecord.FirstEntryMeeting(0, corners); };
      return cCornerChoice::With(mLayout, point, point, run);
    }
    // A record of full-word coordinates holds its boxes in the word form already.
    template <class Visit>
    void WithBoxes(cNodeScratch& scratch, Visit visit) {
      if (mCompanions != nullptr && mCompanion == nullptr) Build(mCompanions->Take(mRecord.mIndex));
      if (mCompanion != nullptr && cRunBoxes<>::Takes(*mCompanion)) {
        WithBoxesOfDimension<cRunBoxes>(scratch, mSpace, Count(), scratch.CornerWords(), visit, *mCompanion);
        return;
      }
      if (mLayout.IsFullWords()) {
        WithWordBoxes(scratch, mSpace, Count(), scratch.CornerWords(), visit, mRecord.GetEntryBytes());
        return;
      }
      WithWordBoxes(scratch, mSpace, Count(), scratch.CornerWords(), visit,
                    [this](uint32_t k, uint32_t corner, uint32_t order) {
                      return mRecord.GetCornerWord(k, corner, order);
                    });
    }
    // Entry j of the record's node became the box (low, high) in `slot`, which holds the node now.
    void Widened(uint32_t j, const cTuple& low, const cTuple& high, const cNodeRecord& slot) {
      if (mCompanion == nullptr) return;
      uint32_t lowWords[cChoiceCompanion::MAX_DIMENSION], highWords[cChoiceCompanion::MAX_DIMENSION];
      for (uint32_t d = 0; d < mSpace.GetDimension(); d++) {
        lowWords[d] = low.GetCoordinates()[d].GetWord(0);
        highWords[d] = high.GetCoordinates()[d].GetWord(0);
      }
      mCompanion->Widen(j, lowWords, highWords, slot.mChangeStamp);
    }

   private:
    void Build(cChoiceCompanion& companion) {
      if (!companion.HasRoomFor(Count())) return;
      if (mLayout.IsFullWords()) {
        companion.Build(mRecord.mIndex, mRecord.mChangeStamp, Count(), mRecord.GetEntryBytes());
      } else {
        companion.Build(mRecord.mIndex, mRecord.mChangeStamp, Count(),
                        [this](uint32_t k, uint32_t corner, uint32_t order) {
                          return mRecord.GetCornerWord(k, corner, order);
                        });
      }
      mCompanion = &companion;
    }

    const cNodeRecord& mRecord;
    const cSpaceDescriptor& mSpace;
    const cRecordLayout& mLayout;
    cChoiceCompanions* mCompanions;  // null for a node too small to keep a companion of
    cChoiceCompanion* mCompanion;    // of the record's node, as it is now
  };

  // Splits the overflowing working leaf into itself and a new sibling; the parts' boxes go to mLeft and
  // mRight for the parent.
  void SplitLeaf() {
    mHeader.mLastNodeIndex++;
    mLeafSibling.mIndex = mHeader.mLastNodeIndex;
    const bool disjoint = mLeaf.SplitDisMbrs(mLeafSibling);
    mHeader.mLeafNodeCount++;
    mCache.WriteLeafNode(mLeaf);
    mCache.WriteLeafNode(mLeafSibling);
    mLeaf.GetMbr(mLeft.GetTuple(), mLeft.GetSecondTuple());
    mLeafSibling.GetMbr(mRight.GetTuple(), mRight.GetSecondTuple());
    // Copies of one point share their box by nature; every other split must part the boxes.
    if (disjoint && cHyperRectangle::IsIntersected(mLeft.GetTuple(), mLeft.GetSecondTuple(), mRight.GetTuple(),
                                                   mRight.GetSecondTuple())) {
      Fatal("\nCritical Error: MBRs are intersected!\n", 0);
    }
    mNewLink = static_cast<uint32_t>(mLeafSibling.mIndex) | LEAF_FLAG;
    mLevel--;
  }

  // Narrows the entry of the split node to mLeft and adds mRight behind it, level by level, until a node
  // fits; a split root grows a new one.
  bool Ascend() {
    for (;;) {
      const uint32_t x = static_cast<uint32_t>(mNodePath[--mLevel]);
      if (!mCache.ReadNode(x, mNode)) return Damaged();
      const uint32_t position = LoadPosition(mLevel);
      if (position >= mNode.mItemCount) return Damaged();
      mNode.mItems[position]->SetTuple(mLeft.GetTuple());
      mNode.mItems[position]->SetSecondTuple(mLeft.GetSecondTuple());
      const bool fits = mNode.InsertItem(position + 1, mRight, mNewLink);
      mHeader.mInnerItemCount++;
      if (fits) {
        mCache.WriteNode(mNode);
        return true;
      }
      mHeader.mLastNodeIndex++;
      mSibling.mIndex = mHeader.mLastNodeIndex;
      mNode.SplitDisMbrs(mSibling);
      mHeader.mInnerNodeCount++;
      mCache.WriteNode(mNode);
      mCache.WriteNode(mSibling);
      mNewLink = static_cast<uint32_t>(mSibling.mIndex);
      mNode.GetMbr(0, mNode.mItemCount - 1, mLeft.GetTuple(), mLeft.GetSecondTuple());
      mSibling.GetMbr(0, mSibling.mItemCount - 1, mRight.GetTuple(), mRight.GetSecondTuple());
      if (x == static_cast<uint32_t>(mHeader.mRootIndex)) break;
    }
    GrowRoot();
    return true;
  }

  // A new root over the split old root (mLeft) and its sibling (mRight).
  void GrowRoot() {
    mHeader.mLastNodeIndex++;
    mNewRoot.mIndex = mHeader.mLastNodeIndex;
    mNewRoot.mItemCount = 0;
    mNewRoot.AddItem(mLeft, static_cast<uint32_t>(mHeader.mRootIndex));
    mNewRoot.AddItem(mRight, mNewLink);
    // The cache keeps the node whose index is the root index in its root slot, so the index moves first.
    mHeader.mRootIndex = mNewRoot.mIndex;
    mCache.WriteNode(mNewRoot);
    mHeader.mHeight++;
    mHeader.mInnerNodeCount++;
    mHeader.mInnerItemCount += 2;
  }

  bool Damaged() {
    mCache.MarkDamaged(cTreeCache::NO_NODE, "an insertion met a link or node that does not fit its place");
    return false;
  }

  void StorePosition(uint32_t level, uint32_t position) {
    std::memcpy(mPositions + level * sizeof position, &position, sizeof position);
  }
  uint32_t LoadPosition(uint32_t level) const {
    uint32_t position;
    std::memcpy(&position, mPositions + level * sizeof position, sizeof position);
    return position;
  }

  cTreeCache& mCache;
  cRTreeHeader& mHeader;
  int32_t* mNodePath;   // node index of every level visited, root first
  uint8_t* mPositions;  // the entry chosen at every inner level, as 32-bit words
  tInnerNode& mNode;
  tInnerNode& mSibling;
  tInnerNode& mNewRoot;
  cRTreeLeafNode& mLeaf;
  cRTreeLeafNode& mLeafSibling;
  cRTreeItem& mFirstEntry;
  cRTreeItem& mLeft;      // box of the part that stays in the split node
  cRTreeItem& mRight;     // box of the part in the new sibling
  uint32_t mLevel = 0;    // entries on the node path
  uint32_t mNewLink = 0;  // link to the newest sibling, for its entry in the parent
};

}  // namespace

bool cRTree::Insert(const cRTreeLeafItem& item) {
  const cSpaceDescriptor* space = item.GetTuple().GetSpaceDescriptor();
  if (!HasFile() || IsReadOnly() || IsDamaged() || space == nullptr ||
      !space->IsSameSpace(*mTreeHeader->GetSpaceDescriptor())) {
    return false;
  }
  // Nothing is allocated on the way, so nothing should throw; were it to, a half-done change must never
  // reach the file. A write the cache could not take damaged it, and the insertion did not happen whole.
  try {
    return cInsertion(mCache, *mTreePool, *mValuePool, *mTreeHeader).Run(item) && !IsDamaged();
  } catch (...) {
    MarkDamaged();
    throw;
  }
}
