// Set-associative write-back cache of node records between the tree algorithms and the tree file: H rows
// of N slots per node kind (a node's row is its index mod H, LRU inside a row) plus one root slot per kind.
// A slot holds a node as its record, node size bytes, checked when it is loaded. Callers get node objects
// decoded from it, or peek at the record until their next call to the cache. A dirty slot reaches
// the file on eviction, Flush or Close, never earlier. Damage met in the file (a record that fails
// validation, a short read, an index beyond the node count) or a failed write marks the cache damaged: the
// read that met it gets an empty node, and nothing more is written. Intact nodes can still be read. With a
// journal, a slot of the committed state is overwritten only once its old bytes are durable in the journal;
// until then an evicted node waits in the journal, which serves its reads (or, for a writer that defers its
// writes, in the spill file until the commit). This class keeps the slot table
// and its replacement; cSlotFile does the reads and writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "journal/cJournal.h"
#include "record/cNodeRecord.h"
#include "record/cNodeSketch.h"
#include "header/cRTreeHeader.h"
#include "node/cRTreeItem.h"
#include "node/cRTreeLeafNode.h"
#include "node/cRTreeNode.h"
#include "record/cRecordLayout.h"
#include "storage/cSlotFile.h"
#include "common/cArray.h"
#include "measure/cCacheStatistics.h"
#include "measure/cCounter.h"
#include "stream/cStream.h"

class cTreeCache {
 public:
  static const uint32_t NO_NODE = 0xFFFFFFFFu;

  typedef tInnerNode tNode;
  typedef cRTreeLeafNode tLeafNode;

  cTreeCache();
  cTreeCache(const cTreeCache&) = delete;
  cTreeCache& operator=(const cTreeCache&) = delete;
  ~cTreeCache();

  // Rows for `header` and `stream` (both required); N = -1 derives the row length from the row count.
  // Closes the cache first. False for a geometry that yields no slot (H < 1 or N < 1) or when memory runs out.
  // `journal` (not owned; may be null) guards the committed slots. A read-only cache with `mapBytes` copies
  // its misses from a view of up to that many bytes of the file (cSlotFile), where one can be made; the
  // file's length must then stay as it is until Close.
  bool Open(uint32_t rows, int32_t nodesPerRow, cRTreeHeader* header, cStream* stream, bool readOnly,
            cJournal* journal = nullptr, uint64_t mapBytes = 0);
  // Bytes of the file the misses copy from a view of (0: none).
  uint64_t GetMappedBytes() const { return mFile.GetMappedBytes(); }
  // The row length Open would use; 0 when the geometry is unusable.
  static uint32_t RowLength(uint32_t rows, int32_t nodesPerRow);
  // Heap bytes of the slots Open would build for `header`; saturates.
  static uint64_t EstimateFootprint(uint32_t rows, int32_t nodesPerRow, const cRTreeHeader& header);

  // Decodes inner node `index` into `node`. False (and an empty node) when it is damaged or out of range.
  bool ReadNode(uint32_t index, tNode& node);
  // As ReadNode for a leaf; `nodeIndex` may carry LEAF_FLAG.
  bool ReadLeafNode(uint32_t nodeIndex, tLeafNode& node);
  // The slot ReadNode would decode, valid until the next call to the cache; null where ReadNode fails.
  const cNodeRecord* PeekNode(uint32_t index);
  const cNodeRecord* PeekLeafNode(uint32_t nodeIndex);
  // A node seldom scanned, or whose place other nodes keep taking, would pay for a sketch it hardly uses:
  // by default only a node scanned this often in a row in its place gets one.
  static const uint32_t SCANS_BEFORE_SKETCH = 8;
  // The sketch of `slot`, a slot just peeked, built on the node's `scansBefore`-th scan since it last
  // changed (a scan that costs more than a sketch's building asks for 1) and rebuilt with groups on its
  // 256th (cNodeSketch); valid until the next call to the cache. Null before, where the space's nodes of
  // that kind get none, or where memory ran out, and the slot is then scanned whole. A node's sketch
  // outlives the node's eviction until another node takes its place.
  const cNodeSketch* Sketch(const cNodeRecord& slot, uint32_t scansBefore = SCANS_BEFORE_SKETCH);
  // Heap bytes set aside for the sketches when the cache opened (pages take memory once a sketch uses
  // them): at most about two thirds of the slots' bytes, and none when they could not be had.
  uint64_t GetSketchBytes() const { return mSketchBytes; }
  // The slot just peeked, to be changed in place and handed to WriteNode; null when writing it back would
  // not land in that very slot (or is refused), and the change needs a copy.
  cNodeRecord* EditSlot(const cNodeRecord& peeked);
  // Puts a dirty record of `node` under its index. False when read-only or damaged, or when the record does
  // not fit the node size (which damages the cache). A slot from EditSlot is only marked written.
  bool WriteNode(const tNode& node);
  bool WriteNode(const cNodeRecord& slot);
  bool WriteLeafNode(const tLeafNode& node);
  bool WriteLeafNode(const cNodeRecord& slot);
  // Drops node `index` from the cache, of either kind and dirty or not, without writing it: a node that
  // was deleted, or that moves to another index.
  void Forget(uint32_t index);
  // Whether node `index` is a leaf, as its cached record, its held image or the first word of its file
  // slot says. False when none can say; a failed read damages the cache.
  bool FindKind(uint32_t index, bool& isLeaf);
  // From now on evicted nodes wait in a spill file beside `treeName` until the next Flush, which writes them
  // with the dirty ones: the tree file changes only in a commit.
  void DeferWrites(const std::string& treeName) { mFile.DeferWrites(treeName); }
  // Writes every dirty node; false when damaged or a write failed.
  bool Flush();
  // Flush, then releases the rows.
  bool Close();

  bool IsOpen() const { return mInnerRows != nullptr; }
  bool IsDamaged() const { return mIsDamaged; }
  // Damage found above the cache (an inconsistent link, say) stops all further writes the same way.
  void MarkDamaged() { mIsDamaged = true; }
  // As MarkDamaged, and notes what was found at node `index` (NO_NODE: at none) unless damage was noted before.
  void MarkDamaged(uint32_t index, const char* what);
  // The first damage noted since Open, "node 17: its record fails validation"; empty when none was.
  const std::string& GetDamage() const { return mDamage; }
  // What the last damage noted was, without its node: what a read that just failed met.
  const char* GetLastDamage() const { return mLastDamage; }
  // The record layout of the open header's space.
  const cRecordLayout& GetLayout() const { return mLayout; }
  uint32_t GetRowCount() const { return mRowCount; }
  uint32_t GetRowLength() const { return mRowLength; }
  cCacheStatistics& GetStatistics() { return mStatistics; }

 private:
  // What the inner and the leaf half of the cache differ in; TNode names the kind's node objects.
  template <class TNode>
  struct cKind {
    cNodeRecord** mRows;
    cCounter* mReads;   // [0] real, [1] DAC
    cCounter* mWrites;  // [0] real, [1] DAC
  };

  cKind<tNode> Inner();
  cKind<tLeafNode> Leaf();
  bool IsWritable() const { return IsOpen() && !mReadOnly && !mIsDamaged; }
  void Count(cCounter& counter) const;

  // Whether a read of the node goes to the kind's root slot rather than to the node's row.
  bool InnerRootSlotServes(uint32_t index);
  bool LeafRootSlotServes(uint32_t nodeIndex);
  template <class TNode>
  cNodeRecord& RootSlot(const cKind<TNode>& kind) const {
    return kind.mRows[mRowCount][0];
  }
  template <class TNode>
  cNodeRecord& FindSlot(const cKind<TNode>& kind, uint32_t index);
  // Real read of node `index` into `slot`; on failure the slot is left empty and the cache damaged.
  template <class TNode>
  bool LoadNode(const cKind<TNode>& kind, cNodeRecord& slot, uint32_t index);
  // Real write of `slot`; refused once damaged, and a failure damages the cache.
  template <class TNode>
  bool StoreNode(const cKind<TNode>& kind, cNodeRecord& slot);
  template <class TNode>
  cNodeRecord* Peek(const cKind<TNode>& kind, uint32_t index, bool inRootSlot);
  template <class TNode>
  bool Read(const cNodeRecord* slot, uint32_t index, TNode& node);
  template <class TNode>
  cNodeRecord* EditSlot(const cKind<TNode>& kind, const cNodeRecord& peeked);
  // The root-slot moves of a write of inner (leaf) node `node`, a node object or a slot, then the write.
  template <class TSource>
  bool WriteInner(const TSource& node);
  template <class TSource>
  bool WriteLeaf(const TSource& node);
  template <class TNode, class TSource>
  bool Write(const cKind<TNode>& kind, const TSource& node);
  // `slot` := `source`: a copy of another slot, or the record of a node object (false when it does not fit).
  static bool Assign(cNodeRecord& slot, const cNodeRecord& source);
  template <class TNode>
  static bool Assign(cNodeRecord& slot, const TNode& source);
  template <class TNode>
  void FlushSlot(const cKind<TNode>& kind, cNodeRecord& slot);
  // Calls `visit(kind, slot)` for every slot: row by row, the inner slot before the leaf slot.
  template <class Visit>
  void ForEachSlot(Visit visit);
  // Every dirty committed slot goes to the journal too, then one journal sync covers them and the slots it
  // holds, which then reach the file. A failure damages the cache.
  bool ReleaseJournal();
  void BuildRows(cNodeRecord**& rows, cArray<uint8_t>& records, bool isLeaf);
  // A sketch place for every slot of the kind, with room for the codes of a full node, where the space
  // lets the kind have sketches and memory allows; a cache without them scans whole records.
  void BuildSketches(bool isLeaf);
  // The sketch place of `slot`, one of the kind's slots holding a node: the root slot has a place of its
  // own, and a node in a row the row place of its index, which stays its place when the node is evicted,
  // so that a node read again finds its sketch. Null for a record outside the slots, a slot without a node,
  // and a kind without sketches.
  cNodeSketch* SketchPlace(const cNodeRecord& slot);
  // Node `index` of the kind is about to change, or leaves the tree: no sketch of it stays.
  void DropSketches(bool isLeaf, int32_t index);
  // The slot is about to change, or to hold another node: it takes a new change stamp.
  void NoteChange(cNodeRecord& slot) { slot.mChangeStamp = ++mChangeCount; }
  void ReleaseRows(cNodeRecord**& rows, cArray<uint8_t>& records);
  // Asks for large pages under the kind's slots once the tree has a node for every slot of the kind.
  void PreferLargePagesWhenFull(bool isLeaf);

  cNodeRecord** mInnerRows;  // H + 1 rows; row H is the inner root slot
  cNodeRecord** mLeafRows;   // H + 1 rows; row H is the leaf root slot
  cArray<uint8_t> mInnerRecords;  // the bytes of every inner slot
  cArray<uint8_t> mLeafRecords;   // the bytes of every leaf slot
  std::unique_ptr<cNodeSketch[]> mInnerSketches;  // one place per inner slot, or null
  std::unique_ptr<cNodeSketch[]> mLeafSketches;
  std::unique_ptr<uint8_t[]> mInnerCodes;  // the inner sketches' codes, a node's room per slot
  std::unique_ptr<uint8_t[]> mLeafCodes;
  uint64_t mSketchBytes;          // set aside for the sketches
  bool mOnLargePages[2];          // the inner [0] and leaf [1] slots were offered large pages
  cRecordLayout mLayout;          // of the header's space
  cRTreeHeader* mTreeHeader;
  cSlotFile mFile;  // the real reads and writes, through the journal
  cCacheStatistics mStatistics;
  uint32_t mRowCount;   // H, ordinary rows
  uint32_t mRowLength;  // N, slots in each ordinary row
  uint32_t mNextStamp;  // next access stamp; wraps after 2^32 accesses
  uint64_t mChangeCount = 0;  // slot changes so far, the last change stamp handed out
  bool mReadOnly;
  bool mIsDamaged;
  std::string mDamage;      // the first damage noted, with its node
  const char* mLastDamage;  // the last damage noted, without its node
};
