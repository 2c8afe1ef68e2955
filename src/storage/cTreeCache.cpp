#include "storage/cTreeCache.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "measure/cTimerRun.h"
#include "platform/cPageAdvice.h"
#include "storage/cFootprint.h"
#include "node/cObjTreeNode.h"

namespace {

const int32_t EMPTY = -1;  // mIndex of a slot that holds no node
const int REAL = 0;        // counter pair index of transfers between the cache and the file
const int DAC = 1;         // counter pair index of accesses asked of the cache
const uint32_t SCANS_BEFORE_GROUPS = 256;  // scans of a node's slot, the first of its grouped sketch

// What a reader gets for a node the cache cannot deliver: node `index` without items, links or extras.
template <class TNode>
void MakeEmpty(TNode& node, uint32_t index) {
  node.mIndex = static_cast<int32_t>(index);
  node.mItemCount = 0;
  for (uint32_t i = 0; i < node.mLinks.Count(); i++) node.mLinks[i] = 0;
  for (uint32_t i = 0; i < node.mExtraItems.Count(); i++) node.mExtraItems[i].Clear();
  for (uint32_t i = 0; i < node.mExtraLinks.Count(); i++) node.mExtraLinks[i] = 0;
}

}  // namespace

cTreeCache::cTreeCache()
    : mInnerRows(nullptr),
      mLeafRows(nullptr),
      mSketchBytes(0),
      mOnLargePages(),
      mTreeHeader(nullptr),
      mRowCount(0),
      mRowLength(0),
      mNextStamp(0),
      mReadOnly(false),
      mIsDamaged(false),
      mLastDamage("no damage noted") {}

cTreeCache::~cTreeCache() { Close(); }

cTreeCache::cKind<cTreeCache::tNode> cTreeCache::Inner() {
  return {mInnerRows, mStatistics.mNodeReads, mStatistics.mNodeWrites};
}

cTreeCache::cKind<cTreeCache::tLeafNode> cTreeCache::Leaf() {
  return {mLeafRows, mStatistics.mLeafNodeReads, mStatistics.mLeafNodeWrites};
}

uint32_t cTreeCache::RowLength(uint32_t rows, int32_t nodesPerRow) {
  if (rows < 1) return 0;
  // ln H in single precision, truncated: H = 20 gives 2, H = 1000 gives 6.
  if (nodesPerRow == -1) return static_cast<uint32_t>(std::log(static_cast<float>(rows)));
  return nodesPerRow >= 1 ? static_cast<uint32_t>(nodesPerRow) : 0;
}

uint64_t cTreeCache::EstimateFootprint(uint32_t rows, int32_t nodesPerRow, const cRTreeHeader& header) {
  const uint64_t slots = cFootprint::Sum(cFootprint::Product(rows, RowLength(rows, nodesPerRow)), 1);
  const uint64_t record = cFootprint::Sum(sizeof(cNodeRecord), cFootprint::Array(header.mNodeSize, 1));
  const uint64_t tables = cFootprint::Product(2, cFootprint::Array(static_cast<uint64_t>(rows) + 1, sizeof(void*)));
  const uint64_t lengths = cSlotFile::EstimateFootprint(slots);
  return cFootprint::Sum(cFootprint::Sum(cFootprint::Product(cFootprint::Product(2, slots), record), tables), lengths);
}

bool cTreeCache::Open(uint32_t rows, int32_t nodesPerRow, cRTreeHeader* header, cStream* stream, bool readOnly,
                      cJournal* journal, uint64_t mapBytes) {
  Close();
  const uint32_t length = RowLength(rows, nodesPerRow);
  if (length == 0 || header == nullptr || stream == nullptr) return false;
  mTreeHeader = header;
  mReadOnly = readOnly;
  mIsDamaged = false;
  mDamage.clear();
  mNextStamp = 0;
  mRowCount = rows;
  mRowLength = length;
  try {
    mLayout.Init(*header->GetSpaceDescriptor());
    BuildRows(mInnerRows, mInnerRecords, false);
    BuildRows(mLeafRows, mLeafRecords, true);
    BuildSketches(false);
    BuildSketches(true);
    const uint64_t slots = 2 * (static_cast<uint64_t>(mRowCount) * mRowLength + 1);
    mFile.Open(header, stream, journal, &mStatistics, slots, readOnly ? mapBytes : 0);
    mOnLargePages[0] = mOnLargePages[1] = false;
    PreferLargePagesWhenFull(false);
    PreferLargePagesWhenFull(true);
  } catch (const std::bad_alloc&) {
    ReleaseRows(mInnerRows, mInnerRecords);
    ReleaseRows(mLeafRows, mLeafRecords);
    mFile.Close();
    return false;
  }
  return true;
}

// The records of a kind share one block, left uninitialised: its pages take memory only once a slot of
// theirs first holds a node, so a cache larger than its tree costs little.
void cTreeCache::BuildRows(cNodeRecord**& rows, cArray<uint8_t>& records, bool isLeaf) {
  const uint32_t size = mTreeHeader->mNodeSize;
  // Below 2^32: the footprint limit holds the whole cache to 2 GiB.
  const uint64_t slots = static_cast<uint64_t>(mRowCount) * mRowLength + 1;
  records.Resize(static_cast<uint32_t>(slots * size + cNodeRecord::READ_SLACK));
  uint8_t* next = records.GetArray();
  // Null rows until built, so a failure can release what exists.
  rows = new cNodeRecord*[static_cast<size_t>(mRowCount) + 1]();
  for (uint32_t r = 0; r <= mRowCount; r++) {
    const uint32_t length = r < mRowCount ? mRowLength : 1;
    rows[r] = new cNodeRecord[length];
    for (uint32_t j = 0; j < length; j++, next += size) rows[r][j].Init(mTreeHeader, &mLayout, isLeaf, next, size);
  }
}

// While the tree leaves slots of a kind unused, small pages hold only the slots in use; once it has as many
// nodes of the kind as there are slots, every slot comes into use, read at random, and large pages spare
// the page faults and address translations of its thousands of small ones.
void cTreeCache::PreferLargePagesWhenFull(bool isLeaf) {
  const uint64_t slots = static_cast<uint64_t>(mRowCount) * mRowLength + 1;
  const uint32_t nodes = isLeaf ? mTreeHeader->mLeafNodeCount : mTreeHeader->mInnerNodeCount;
  if (mOnLargePages[isLeaf] || nodes < slots) return;
  cArray<uint8_t>& records = isLeaf ? mLeafRecords : mInnerRecords;
  cPageAdvice::PreferLargePages(records.GetArray(), records.Count());
  mOnLargePages[isLeaf] = true;
}

void cTreeCache::ReleaseRows(cNodeRecord**& rows, cArray<uint8_t>& records) {
  const bool isLeaf = &records == &mLeafRecords;
  (isLeaf ? mLeafSketches : mInnerSketches).reset();
  (isLeaf ? mLeafCodes : mInnerCodes).reset();
  mSketchBytes = 0;
  records.Resize(0);
  if (rows == nullptr) return;
  for (uint32_t r = 0; r <= mRowCount; r++) delete[] rows[r];
  delete[] rows;
  rows = nullptr;
}

void cTreeCache::BuildSketches(bool isLeaf) {
  if (!cNodeSketch::Fits(mLayout, isLeaf)) return;
  const uint64_t slots = static_cast<uint64_t>(mRowCount) * mRowLength + 1;
  const uint64_t items = static_cast<uint64_t>(isLeaf ? mTreeHeader->mLeafItemCapacity : mTreeHeader->mInnerItemCapacity) +
                         mTreeHeader->mOverflowItemCount;
  const uint64_t room = cNodeSketch::RoomFor(mLayout, isLeaf, items);
  if (room > 0xFFFFFFFFu || slots * room / room != slots || slots * room > SIZE_MAX) return;
  std::unique_ptr<cNodeSketch[]> places(new (std::nothrow) cNodeSketch[slots]);
  // Left uninitialised: a page takes memory once a sketch first uses it.
  std::unique_ptr<uint8_t[]> codes(new (std::nothrow) uint8_t[static_cast<size_t>(slots * room)]);
  if (places == nullptr || codes == nullptr) return;
  for (uint64_t s = 0; s < slots; s++) places[s].Attach(codes.get() + s * room, static_cast<uint32_t>(room));
  mSketchBytes += slots * (room + sizeof(cNodeSketch));
  (isLeaf ? mLeafSketches : mInnerSketches) = std::move(places);
  (isLeaf ? mLeafCodes : mInnerCodes) = std::move(codes);
}

cNodeSketch* cTreeCache::SketchPlace(const cNodeRecord& slot) {
  const bool isLeaf = slot.IsLeaf();
  cNodeSketch* places = (isLeaf ? mLeafSketches : mInnerSketches).get();
  if (places == nullptr || slot.mIndex < 0) return nullptr;
  const uintptr_t at = reinterpret_cast<uintptr_t>(slot.GetBytes());
  const uintptr_t from = reinterpret_cast<uintptr_t>((isLeaf ? mLeafRecords : mInnerRecords).GetArray());
  const uint32_t rowSlots = mRowCount * mRowLength;  // the root slot's bytes come after every row's
  const uint64_t rootAt = static_cast<uint64_t>(rowSlots) * mTreeHeader->mNodeSize;
  if (at < from || at - from > rootAt) return nullptr;
  return &places[at - from == rootAt ? rowSlots : static_cast<uint32_t>(slot.mIndex) % rowSlots];
}

void cTreeCache::DropSketches(bool isLeaf, int32_t index) {
  cNodeSketch* places = (isLeaf ? mLeafSketches : mInnerSketches).get();
  if (places == nullptr || index < 0) return;
  const uint32_t rowSlots = mRowCount * mRowLength;
  for (cNodeSketch* place : {&places[static_cast<uint32_t>(index) % rowSlots], &places[rowSlots]}) {
    if (place->GetIndex() == index) place->Drop();
  }
}

const cNodeSketch* cTreeCache::Sketch(const cNodeRecord& slot, uint32_t scansBefore) {
  cNodeSketch* sketch = SketchPlace(slot);
  if (sketch == nullptr) return nullptr;
  // Groups cost several times more to build than a sketch: they wait for SCANS_BEFORE_GROUPS scans.
  const uint32_t scans = sketch->Note(slot.mIndex, slot.GetItemCount());
  if (scans == SCANS_BEFORE_GROUPS) return slot.Sketch(*sketch, true) ? sketch : nullptr;
  if (sketch->IsBuilt()) return sketch;
  if (scans < scansBefore) return nullptr;
  return slot.Sketch(*sketch, false) ? sketch : nullptr;
}

void cTreeCache::MarkDamaged(uint32_t index, const char* what) {
  mIsDamaged = true;
  mLastDamage = what;
  if (!mDamage.empty()) return;
  mDamage = index == NO_NODE ? what : "node " + std::to_string(index) + ": " + what;
}

bool cTreeCache::Close() {
  const bool flushed = Flush();
  ReleaseRows(mInnerRows, mInnerRecords);
  ReleaseRows(mLeafRows, mLeafRecords);
  mFile.Close();
  return flushed;
}

void cTreeCache::Count(cCounter& counter) const {
  if (mTreeHeader->mMeasureCacheCount) counter.Increment();
}

// A node already in the row wins over an empty slot, an empty slot over the least recently used one.
template <class TNode>
cNodeRecord& cTreeCache::FindSlot(const cKind<TNode>& kind, uint32_t index) {
  cNodeRecord* row = kind.mRows[index % mRowCount];
  cNodeRecord* empty = nullptr;
  cNodeRecord* oldest = &row[0];
  for (uint32_t j = 0; j < mRowLength; j++) {
    if (row[j].mIndex == static_cast<int32_t>(index)) return row[j];
    if (row[j].mIndex == EMPTY && empty == nullptr) empty = &row[j];
    if (row[j].mAccessStamp < oldest->mAccessStamp) oldest = &row[j];
  }
  return empty != nullptr ? *empty : *oldest;
}

// The bytes go straight into the slot, which keeps them only when they form a sound record of its kind. A
// loaded node is as the file has it: clean, though the node the slot held before was dirty.
template <class TNode>
bool cTreeCache::LoadNode(const cKind<TNode>& kind, cNodeRecord& slot, uint32_t index) {
  Count(kind.mReads[REAL]);
  NoteChange(slot);
  PreferLargePagesWhenFull(slot.IsLeaf());
  slot.mIndex = static_cast<int32_t>(index);
  slot.mIsDirty = false;
  const char* damage = mFile.Load(slot, index);
  if (damage == nullptr) return true;
  slot.mIndex = EMPTY;
  MarkDamaged(index, damage);
  return false;
}

template <class Visit>
void cTreeCache::ForEachSlot(Visit visit) {
  for (uint32_t r = 0; r <= mRowCount; r++) {
    const uint32_t length = r < mRowCount ? mRowLength : 1;
    for (uint32_t j = 0; j < length; j++) {
      visit(Inner(), mInnerRows[r][j]);
      visit(Leaf(), mLeafRows[r][j]);
    }
  }
}

bool cTreeCache::ReleaseJournal() {
  bool saved = true;
  if (mFile.HasJournal()) {
    ForEachSlot([&](const auto&, auto& slot) {
      if (saved && slot.mIsDirty) saved = mFile.SaveCommitted(static_cast<uint32_t>(slot.mIndex));
    });
    saved = saved && mFile.SaveSpilled();
  }
  if (saved && mFile.ReleaseHold()) return true;
  MarkDamaged(NO_NODE, "the journal cannot save the committed nodes");
  return false;
}

template <class TNode>
bool cTreeCache::StoreNode(const cKind<TNode>& kind, cNodeRecord& slot) {
  if (mIsDamaged) return false;
  Count(kind.mWrites[REAL]);
  bool held = false;
  bool stored = mFile.Store(slot, held);
  if (stored && held && mFile.IsHoldFull()) stored = ReleaseJournal();
  if (!stored) MarkDamaged(static_cast<uint32_t>(slot.mIndex), "it cannot be written");
  return stored;
}

// The inner root slot serves the root index once it holds the root, and while it is empty in a tree of more
// than the root node; a lone root goes through its row.
bool cTreeCache::InnerRootSlotServes(uint32_t index) {
  if (!IsOpen() || static_cast<int32_t>(index) != mTreeHeader->mRootIndex) return false;
  const int32_t held = RootSlot(Inner()).mIndex;
  return held == static_cast<int32_t>(index) || (held == EMPTY && mTreeHeader->mLastNodeIndex != 0);
}

// The leaf root slot serves a root index (with or without LEAF_FLAG) that it holds, and while it is empty
// every leaf of a tree of more than one node and no inner node.
bool cTreeCache::LeafRootSlotServes(uint32_t nodeIndex) {
  if (!IsOpen()) return false;
  const uint32_t index = nodeIndex & ~LEAF_FLAG;
  const int32_t held = RootSlot(Leaf()).mIndex;
  const int32_t root = mTreeHeader->mRootIndex;
  const bool isRoot = static_cast<int32_t>(nodeIndex) == root || static_cast<int32_t>(index) == root;
  return (isRoot && held == static_cast<int32_t>(index)) ||
         (held == EMPTY && mTreeHeader->mLastNodeIndex != 0 && mTreeHeader->mInnerNodeCount == 0);
}

const cNodeRecord* cTreeCache::PeekNode(uint32_t index) { return Peek(Inner(), index, InnerRootSlotServes(index)); }

const cNodeRecord* cTreeCache::PeekLeafNode(uint32_t nodeIndex) {
  return Peek(Leaf(), nodeIndex & ~LEAF_FLAG, LeafRootSlotServes(nodeIndex));
}

bool cTreeCache::ReadNode(uint32_t index, tNode& node) { return Read(PeekNode(index), index, node); }

bool cTreeCache::ReadLeafNode(uint32_t nodeIndex, tLeafNode& node) {
  return Read(PeekLeafNode(nodeIndex), nodeIndex & ~LEAF_FLAG, node);
}

template <class TNode>
bool cTreeCache::Read(const cNodeRecord* slot, uint32_t index, TNode& node) {
  if (slot != nullptr && slot->Decode(node)) return true;
  if (slot != nullptr) MarkDamaged(index, "its record does not decode");  // a slot holds only records that parse
  MakeEmpty(node, index);
  return false;
}

template <class TNode>
cNodeRecord* cTreeCache::Peek(const cKind<TNode>& kind, uint32_t index, bool inRootSlot) {
  if (!IsOpen() || index >= mTreeHeader->GetNodeCount()) {
    if (IsOpen()) MarkDamaged(index, "a link leads beyond the node count");  // the index came from the file
    return nullptr;
  }
  cTimerRun timer(mStatistics.mCacheTimer, mTreeHeader->TimesCache());
  Count(kind.mReads[DAC]);
  cNodeRecord* slot = &RootSlot(kind);
  bool loaded = true;
  if (inRootSlot) {
    if (slot->mIndex == EMPTY) loaded = LoadNode(kind, *slot, index);
  } else {
    slot = &FindSlot(kind, index);
    slot->mAccessStamp = mNextStamp++;
    if (slot->mIndex != static_cast<int32_t>(index)) {
      if (slot->mIsDirty) StoreNode(kind, *slot);  // empty slots are never dirty
      loaded = LoadNode(kind, *slot, index);
    }
  }
  return loaded ? slot : nullptr;
}

cNodeRecord* cTreeCache::EditSlot(const cNodeRecord& peeked) {
  return peeked.IsLeaf() ? EditSlot(Leaf(), peeked) : EditSlot(Inner(), peeked);
}

// A write goes to the root slot exactly when the index is the root index, and then moves nothing out of
// it when the node already sits there; any other index goes to the row slot that holds it.
template <class TNode>
cNodeRecord* cTreeCache::EditSlot(const cKind<TNode>& kind, const cNodeRecord& peeked) {
  const bool isRootSlot = &peeked == &RootSlot(kind);
  if (!IsWritable() || isRootSlot != (peeked.mIndex == mTreeHeader->mRootIndex)) return nullptr;
  DropSketches(peeked.IsLeaf(), peeked.mIndex);
  cNodeRecord* slot = const_cast<cNodeRecord*>(&peeked);
  NoteChange(*slot);
  return slot;
}

// A new root moves the former one, which sat in the root slot, to its row as a dirty node. A tree whose
// root slot is empty while it has leaves may keep a former leaf root in the leaf root slot; it moves too.
bool cTreeCache::WriteNode(const tNode& node) { return WriteInner(node); }

bool cTreeCache::WriteNode(const cNodeRecord& slot) { return WriteInner(slot); }

bool cTreeCache::WriteLeafNode(const tLeafNode& node) { return WriteLeaf(node); }

bool cTreeCache::WriteLeafNode(const cNodeRecord& slot) { return WriteLeaf(slot); }

template <class TSource>
bool cTreeCache::WriteInner(const TSource& node) {
  if (!IsWritable()) return false;
  if (node.mIndex == mTreeHeader->mRootIndex) {
    cNodeRecord& root = RootSlot(Inner());
    cNodeRecord& leafRoot = RootSlot(Leaf());
    if (root.mIndex != node.mIndex && root.mIndex != EMPTY) {
      WriteInner(root);
    } else if (root.mIndex == EMPTY && mTreeHeader->mLeafNodeCount != 0 && leafRoot.mIndex != EMPTY) {
      WriteLeaf(leafRoot);
      leafRoot.mIndex = EMPTY;
      leafRoot.mIsDirty = false;
    }
  }
  return Write(Inner(), node);
}

template <class TSource>
bool cTreeCache::WriteLeaf(const TSource& node) {
  if (!IsWritable()) return false;
  if (node.mIndex == mTreeHeader->mRootIndex) {
    cNodeRecord& root = RootSlot(Leaf());
    if (root.mIndex != node.mIndex && root.mIndex != EMPTY) WriteLeaf(root);
  }
  return Write(Leaf(), node);
}

bool cTreeCache::Assign(cNodeRecord& slot, const cNodeRecord& source) {
  if (&slot != &source) slot.CopyFrom(source);
  return true;
}

template <class TNode>
bool cTreeCache::Assign(cNodeRecord& slot, const TNode& source) {
  return slot.Encode(source);
}

// The moves out of a root slot happen before, so the cache timer never runs twice at once. A node object
// that holds no node (index -1) is refused.
template <class TNode, class TSource>
bool cTreeCache::Write(const cKind<TNode>& kind, const TSource& node) {
  if (!IsWritable() || node.mIndex < 0) return false;
  cTimerRun timer(mStatistics.mCacheTimer, mTreeHeader->TimesCache());
  Count(kind.mWrites[DAC]);
  cNodeRecord* slot = &RootSlot(kind);
  if (node.mIndex != mTreeHeader->mRootIndex) {
    slot = &FindSlot(kind, static_cast<uint32_t>(node.mIndex));
    if (slot->mIndex == EMPTY) slot->mIndex = node.mIndex;
    slot->mAccessStamp = mNextStamp++;
    if (slot->mIndex != node.mIndex && slot->mIsDirty) StoreNode(kind, *slot);
  }
  DropSketches(slot->IsLeaf(), node.mIndex);
  NoteChange(*slot);
  if (!Assign(*slot, node)) MarkDamaged(static_cast<uint32_t>(node.mIndex), "its record outgrows the node size");
  slot->mIsDirty = true;
  return !mIsDamaged;
}

void cTreeCache::Forget(uint32_t index) {
  if (!IsOpen()) return;
  auto drop = [this, index](cNodeRecord& slot) {
    if (slot.mIndex != static_cast<int32_t>(index)) return;
    NoteChange(slot);
    slot.mIndex = EMPTY;
    slot.mIsDirty = false;
  };
  for (cNodeRecord** rows : {mInnerRows, mLeafRows}) {
    for (uint32_t j = 0; j < mRowLength; j++) drop(rows[index % mRowCount][j]);
    drop(rows[mRowCount][0]);
    DropSketches(rows == mLeafRows, static_cast<int32_t>(index));
  }
  mFile.Drop(index);
}

bool cTreeCache::FindKind(uint32_t index, bool& isLeaf) {
  if (!IsOpen() || index >= mTreeHeader->GetNodeCount()) return false;
  for (cNodeRecord** rows : {mInnerRows, mLeafRows}) {
    bool cached = rows[mRowCount][0].mIndex == static_cast<int32_t>(index);
    for (uint32_t j = 0; j < mRowLength; j++) cached = cached || rows[index % mRowCount][j].mIndex == static_cast<int32_t>(index);
    if (cached) {
      isLeaf = rows == mLeafRows;
      return true;
    }
  }
  uint32_t first = 0;
  if (!mFile.ReadFirstWord(index, first)) {
    mIsDamaged = true;
    return false;
  }
  isLeaf = (first & LEAF_FLAG) != 0;
  return true;
}

bool cTreeCache::Flush() {
  if (mIsDamaged) return false;
  if (!IsOpen() || mReadOnly) return true;
  const bool defers = mFile.IsDeferring();
  mFile.SetDeferring(false);  // a flush is a commit's: it writes the tree file
  if (ReleaseJournal()) {     // from here on, every dirty slot may be overwritten
    ForEachSlot([this](const auto& kind, auto& slot) { FlushSlot(kind, slot); });
  }
  mFile.SetDeferring(defers);
  return !mIsDamaged;
}

template <class TNode>
void cTreeCache::FlushSlot(const cKind<TNode>& kind, cNodeRecord& slot) {
  if (slot.mIndex == EMPTY || !slot.mIsDirty) return;
  cTimerRun timer(mStatistics.mCacheTimer, mTreeHeader->TimesCache());
  Count(kind.mWrites[DAC]);
  if (StoreNode(kind, slot)) slot.mIsDirty = false;
}
