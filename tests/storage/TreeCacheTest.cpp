/*
 * Drives a cTreeCache over a real file and judges it by the nodes it returns, its access counters
 * and the bytes that reach the file. A typical test seeds the file through a separate cache, opens
 * the cache under test with zeroed counters, reads or writes nodes, and then looks at the counters
 * and the raw slots. The header is shared with the cache and is consulted while it runs, so tests
 * change the root or the node counts there. The scratch nodes are shared too: each helper call
 * that fills one overwrites what it held.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "TreeTestSupport.h"
#include "node/cObjTreeNode.h"
#include "storage/cTreeCache.h"
#include "platform/cFaultInjector.h"
#include "platform/cPlatformFile.h"
#include "stream/cIOStream.h"

namespace {

// Indices into each counter pair. REAL counts accesses to the file, DAC the requests made to the
// cache, hits included: two reads of one node give REAL 1 and DAC 2.
const int REAL = 0;
const int DAC = 1;

struct RowLengthCase {
  uint32_t rows;
  // With -1 the row length is derived from the number of rows; zero and the other negative value
  // in the table are unusable.
  int32_t nodesPerRow;
  uint32_t length;  // 0: unusable
};
// The natural logarithm is cut off, not rounded: ln 20 = 2.996 gives 2, ln 1000 = 6.9 gives 6, ln
// 3 = 1.1 gives 1. For 2 rows ln 2 = 0.69 gives 0, a row without slots.
const RowLengthCase kRowLengths[] = {
    {20, -1, 2}, {1000, -1, 6}, {3, -1, 1}, {2, -1, 0}, {1, -1, 0}, {0, 4, 0}, {5, 0, 0}, {5, -2, 0}, {5, 3, 3},
};

TEST(TreeCacheGeometry, RowLengthIsTheGivenOneOrTheTruncatedLogarithmOfTheRows) {
  for (const auto& c : kRowLengths) {
    EXPECT_EQ(cTreeCache::RowLength(c.rows, c.nodesPerRow), c.length) << "H=" << c.rows << " N=" << c.nodesPerRow;
  }
}

// A header whose nodes 0..15 exist (root 0), a file stream, and a cache over both.
class TreeCacheTest : public TempDirTest {
 protected:
  typedef cTreeCache::tNode tNode;

  void SetUp() override {
    TempDirTest::SetUp();
    MakeUsable(mHeader);
    // Eight inner and eight leaf nodes make up the indices 0 to 15. The damage cases count on 16
    // being the first index outside.
    mHeader.mInnerNodeCount = 8;
    mHeader.mLeafNodeCount = 8;
    mHeader.mLastNodeIndex = 15;
    mHeader.mRootIndex = 0;
    mHeader.mHeight = 2;
    mInner.Init(&mHeader, false);
    mLeaf.Init(&mHeader, true);
    ASSERT_TRUE(mFile.Open("tree", cPlatformFile::CREATE_ALWAYS));
  }
  void TearDown() override {
    // Disarmed first, so that a fault left armed cannot hit the closing writes. The cache closes
    // before the stream because its Close still writes dirty nodes through it.
    cFaultInjector::Disarm();
    mCache.Close();
    mFile.Close();
    TempDirTest::TearDown();
  }

  bool OpenCache(uint32_t rows, int32_t nodesPerRow, bool readOnly = false) {
    const bool opened = mCache.Open(rows, nodesPerRow, &mHeader, &mFile, readOnly);
    // Counting starts after the opening, so tests can expect exact numbers for what they do
    // themselves.
    mCache.GetStatistics().Reset();
    return opened;
  }
  // Inner node `index` with one entry, the point box at (tag, tag).
  const tNode& InnerNode(uint32_t index, uint32_t tag) {
    // Fills the shared mInner and returns a reference to it, so a second call changes the node the
    // first one returned. Pass it to a write before asking for the next.
    mInner.mIndex = static_cast<int32_t>(index);
    mInner.mItemCount = 1;
    // Low and high corner get the same coordinates, which makes the box a point and lets TagOf
    // read the tag from either one.
    for (cTuple* corner : {&mInner.mItemStorage[0].GetTuple(), &mInner.mItemStorage[0].GetSecondTuple()}) {
      corner->GetValue(0).SetInt(tag);
      corner->GetValue(1).SetInt(tag);
    }
    mInner.mLinks[0] = tag;
    return mInner;
  }
  // Leaf node `index` with the point (value, value) and `value`.
  const cRTreeLeafNode& LeafNode(uint32_t index, int32_t value) {
    mLeaf.mIndex = static_cast<int32_t>(index);
    mLeaf.mItemCount = 1;
    mLeaf.mItemStorage[0].GetTuple().GetValue(0).SetInt(static_cast<uint32_t>(value));
    mLeaf.mItemStorage[0].GetTuple().GetValue(1).SetInt(static_cast<uint32_t>(value));
    mLeaf.mItemStorage[0].mData = value;
    // All ones, so a lost extra link, or a stale one left behind by a failed read, differs from
    // zero.
    mLeaf.mExtraLinks[0] = 0xFFFFFFFFu;
    return mLeaf;
  }
  // Writes inner nodes (tag 100 + index) and leaves (value = index) to the file through a cache of their own.
  void StoreInFile(const std::vector<uint32_t>& inner, const std::vector<uint32_t>& leaves) {
    // A cache of its own leaves the slots and counters of mCache untouched. Its Close brings the
    // dirty nodes to the file; no Flush is needed. StoreInFile({5}, {6}) leaves inner node 5 with
    // tag 105 and leaf 6 with value 6.
    cTreeCache writer;
    ASSERT_TRUE(writer.Open(16, 1, &mHeader, &mFile, false));
    for (uint32_t index : inner) ASSERT_TRUE(writer.WriteNode(InnerNode(index, 100 + index)));
    for (uint32_t index : leaves) ASSERT_TRUE(writer.WriteLeafNode(LeafNode(index, static_cast<int32_t>(index))));
    ASSERT_TRUE(writer.Close());
  }
  // The file's bytes, through the stream: it holds the file exclusively, and on Windows nobody else may
  // open it meanwhile.
  std::vector<uint8_t> HeldBytes() {
    std::vector<uint8_t> bytes(static_cast<size_t>(mFile.GetSize()));
    // Moves the position of the stream that the cache uses too, so the cache cannot rely on where
    // its last access ended.
    EXPECT_TRUE(mFile.Seek(0) && mFile.Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
  }
  void OverwriteHeldBytes(const std::vector<uint8_t>& bytes) {
    // Call it before the cache loads the nodes concerned: a node already in a slot is served from
    // there and would not show the new bytes.
    ASSERT_TRUE(mFile.Seek(0) && mFile.Write(bytes.data(), static_cast<uint32_t>(bytes.size())));
  }
  // The node needs at least one item, since entry 0 is read without a check.
  static uint32_t TagOf(const tNode& node) { return node.mItems[0]->GetTuple().GetValue(0).GetWord(0); }
  cCacheStatistics& Statistics() { return mCache.GetStatistics(); }
  // The index is widened before the multiplication, so the product is formed in 64 bits.
  // SlotOffset(i + 1) is also the end of slot i, which is how tests state the file size: with node
  // 4 as the last one written, the file ends at SlotOffset(5).
  uint64_t SlotOffset(uint32_t index) const { return mHeader.mHeaderSize + uint64_t(index) * mHeader.mNodeSize; }

  cRTreeHeader mHeader;
  tNode mInner;
  cRTreeLeafNode mLeaf;
  cIOStream mFile;
  cTreeCache mCache;
};

TEST_F(TreeCacheTest, OpenRefusesAGeometryWithoutSlots) {
  // The derived length for 2 rows is 0, so this fails for the same reason as an explicit 0.
  EXPECT_FALSE(OpenCache(2, -1));
  EXPECT_FALSE(OpenCache(0, 3));
  EXPECT_FALSE(OpenCache(4, 0));
  EXPECT_FALSE(mCache.IsOpen());
}

TEST_F(TreeCacheTest, DerivedRowLengthIsUsedByOpen) {
  ASSERT_TRUE(OpenCache(20, -1));
  EXPECT_EQ(mCache.GetRowLength(), 2u);
  // Opening again without a Close in between replaces the geometry.
  ASSERT_TRUE(OpenCache(1000, -1));
  EXPECT_EQ(mCache.GetRowCount(), 1000u);
  EXPECT_EQ(mCache.GetRowLength(), 6u);
}

TEST_F(TreeCacheTest, SecondReadOfANodeIsServedFromTheCache) {
  StoreInFile({5}, {});
  ASSERT_TRUE(OpenCache(4, 2));
  tNode node;
  node.Init(&mHeader, false);
  for (int read = 0; read < 2; read++) {
    ASSERT_TRUE(mCache.ReadNode(5, node));
    EXPECT_EQ(node.mIndex, 5);
    EXPECT_EQ(TagOf(node), 105u);
  }
  // The first read loads the slot and the second finds it there. The leaf counters are separate
  // and stay at 0.
  EXPECT_EQ(Statistics().mNodeReads[REAL].GetValue(), 1u);
  EXPECT_EQ(Statistics().mNodeReads[DAC].GetValue(), 2u);
  EXPECT_EQ(Statistics().mLeafNodeReads[DAC].GetValue(), 0u);
}

TEST_F(TreeCacheTest, LeafReadIgnoresTheLeafFlagOfALink) {
  StoreInFile({}, {6});
  ASSERT_TRUE(OpenCache(4, 2));
  cRTreeLeafNode leaf;
  leaf.Init(&mHeader, true);
  // Links to leaves carry LEAF_FLAG. The cache strips it before looking for the slot, so the node
  // reports the plain index 6.
  ASSERT_TRUE(mCache.ReadLeafNode(6 | LEAF_FLAG, leaf));
  EXPECT_EQ(leaf.mIndex, 6);
  EXPECT_EQ(leaf.mItems[0]->mData, 6);
  EXPECT_EQ(leaf.mExtraLinks[0], 0xFFFFFFFFu);
  EXPECT_EQ(Statistics().mLeafNodeReads[REAL].GetValue(), 1u);
}

TEST_F(TreeCacheTest, MissInAFullRowEvictsTheLeastRecentlyUsedAndWritesItBackFirst) {
  StoreInFile({3}, {});
  // One row of two slots: apart from the root, which has a slot of its own, all nodes compete for
  // these two.
  ASSERT_TRUE(OpenCache(1, 2));
  tNode node;
  node.Init(&mHeader, false);
  ASSERT_TRUE(mCache.WriteNode(InnerNode(1, 11)));
  ASSERT_TRUE(mCache.WriteNode(InnerNode(2, 12)));
  // A hit renews node 1. Without it node 1 would be the oldest and would be evicted in place of
  // node 2.
  ASSERT_TRUE(mCache.ReadNode(1, node));  // node 2 is now the least recently used
  ASSERT_TRUE(mCache.ReadNode(3, node));
  EXPECT_EQ(TagOf(node), 103u);
  // The one real write is node 2 leaving its slot, the one real read is node 3 entering it.
  EXPECT_EQ(Statistics().mNodeWrites[REAL].GetValue(), 1u);
  EXPECT_EQ(Statistics().mNodeReads[REAL].GetValue(), 1u);
  const std::vector<uint8_t> file = HeldBytes();
  ASSERT_GE(file.size(), SlotOffset(3));
  // An inner record starts with its item count, and the first coordinate of the first entry
  // follows at byte 4, so the tag stands there.
  EXPECT_EQ(WordAt(file, SlotOffset(2)), 1u) << "one item";
  EXPECT_EQ(WordAt(file, SlotOffset(2) + 4), 12u) << "the evicted node reached its slot";

  ASSERT_TRUE(mCache.ReadNode(1, node));
  // Tag 11 exists only in the cache so far; slot 1 of the file has not been written.
  EXPECT_EQ(TagOf(node), 11u);
  EXPECT_EQ(Statistics().mNodeReads[REAL].GetValue(), 1u) << "node 1 stayed in the cache";
  ASSERT_TRUE(mCache.Flush());
  EXPECT_EQ(Statistics().mNodeWrites[REAL].GetValue(), 2u) << "node 1 is written; node 3 came clean from the file";
}

TEST_F(TreeCacheTest, CleanSlotIsReplacedWithoutAWrite) {
  StoreInFile({1}, {});
  ASSERT_TRUE(OpenCache(1, 1));
  tNode node;
  node.Init(&mHeader, false);
  ASSERT_TRUE(mCache.ReadNode(1, node));
  ASSERT_TRUE(mCache.WriteNode(InnerNode(2, 12)));
  // Node 1 equals its copy in the file, so its slot can be reused without writing it back. Node 2
  // stays dirty in the slot and counts as a cache write alone.
  EXPECT_EQ(Statistics().mNodeWrites[REAL].GetValue(), 0u);
  EXPECT_EQ(Statistics().mNodeWrites[DAC].GetValue(), 1u);
}

TEST_F(TreeCacheTest, RootKeepsItsOwnSlot) {
  ASSERT_TRUE(OpenCache(1, 1));
  // Node 0 is the root by the header and goes to the root slot, which leaves the single row slot
  // to nodes 1 and 2.
  ASSERT_TRUE(mCache.WriteNode(InnerNode(0, 100)));
  ASSERT_TRUE(mCache.WriteNode(InnerNode(1, 101)));
  ASSERT_TRUE(mCache.WriteNode(InnerNode(2, 102)));  // evicts node 1, not the root
  EXPECT_EQ(Statistics().mNodeWrites[REAL].GetValue(), 1u);
  tNode node;
  node.Init(&mHeader, false);
  ASSERT_TRUE(mCache.ReadNode(0, node));
  EXPECT_EQ(TagOf(node), 100u);
  // No real read: the root was never pushed out, although two other nodes passed through the only
  // row.
  EXPECT_EQ(Statistics().mNodeReads[REAL].GetValue(), 0u);
}

TEST_F(TreeCacheTest, FormerRootMovesToItsRowAsADirtyNodeWhenANewRootIsWritten) {
  ASSERT_TRUE(OpenCache(2, 1));
  ASSERT_TRUE(mCache.WriteNode(InnerNode(0, 100)));
  // Changing the header moves nothing by itself. The next write of node 3 finds node 0 in the root
  // slot and first has to move it to its row.
  mHeader.mRootIndex = 3;
  ASSERT_TRUE(mCache.WriteNode(InnerNode(3, 103)));
  // Two writes by the test and one for the move make 3. Nothing has gone to the file, so losing
  // node 0 during the move would lose its only copy.
  EXPECT_EQ(Statistics().mNodeWrites[DAC].GetValue(), 3u) << "the move is a write of its own";
  EXPECT_EQ(Statistics().mNodeWrites[REAL].GetValue(), 0u);

  tNode node;
  node.Init(&mHeader, false);
  ASSERT_TRUE(mCache.ReadNode(0, node));
  EXPECT_EQ(TagOf(node), 100u);
  ASSERT_TRUE(mCache.ReadNode(3, node));
  EXPECT_EQ(TagOf(node), 103u);
  EXPECT_EQ(Statistics().mNodeReads[REAL].GetValue(), 0u);

  ASSERT_TRUE(mCache.Flush());
  EXPECT_EQ(Statistics().mNodeWrites[REAL].GetValue(), 2u) << "both were dirty";
  const std::vector<uint8_t> file = HeldBytes();
  // Slot 3 is the highest one written, so the file ends where slot 4 would begin, although slots 1
  // and 2 were never filled.
  ASSERT_EQ(file.size(), SlotOffset(4));
  EXPECT_EQ(WordAt(file, SlotOffset(0) + 4), 100u);
  EXPECT_EQ(WordAt(file, SlotOffset(3) + 4), 103u);
}

TEST_F(TreeCacheTest, FlushWritesEachDirtyNodeOnceAndCountsItAsAWrite) {
  ASSERT_TRUE(OpenCache(4, 2));
  for (uint32_t index = 1; index <= 3; index++) ASSERT_TRUE(mCache.WriteNode(InnerNode(index, index)));
  ASSERT_TRUE(mCache.WriteLeafNode(LeafNode(4, 4)));
  ASSERT_TRUE(mCache.Flush());
  // Three writes by the test plus three by the flush. Leaf 4 goes to the leaf counters and does
  // not show up here.
  EXPECT_EQ(Statistics().mNodeWrites[DAC].GetValue(), 6u);
  EXPECT_EQ(Statistics().mNodeWrites[REAL].GetValue(), 3u);
  EXPECT_EQ(Statistics().mLeafNodeWrites[REAL].GetValue(), 1u);
  ASSERT_TRUE(mCache.Flush());
  EXPECT_EQ(Statistics().mNodeWrites[REAL].GetValue(), 3u) << "flushed nodes are clean";
  const std::vector<uint8_t> file = HeldBytes();
  ASSERT_EQ(file.size(), SlotOffset(5)) << "every transfer is a whole slot";
  // The first word of a leaf record combines the leaf flag with the item count, here 1.
  EXPECT_EQ(WordAt(file, SlotOffset(4)), LEAF_FLAG | 1u);
  // The last word of slot 4 lies far behind its single item and must still be written, as zero.
  EXPECT_EQ(WordAt(file, SlotOffset(5) - 4), 0u) << "padding is zero";
}

TEST_F(TreeCacheTest, CountersStayZeroWhenCountingIsOff) {
  StoreInFile({1}, {});
  // Switched off after the file is seeded and before the cache opens. The read, the write and the
  // flush that follow would each count otherwise.
  mHeader.mMeasureCacheCount = false;
  ASSERT_TRUE(OpenCache(4, 2));
  tNode node;
  node.Init(&mHeader, false);
  ASSERT_TRUE(mCache.ReadNode(1, node));
  ASSERT_TRUE(mCache.WriteNode(InnerNode(2, 2)));
  ASSERT_TRUE(mCache.Flush());
  // The counters are unsigned, so small values cannot cancel out and a sum of 0 means that all
  // four are 0.
  EXPECT_EQ(Statistics().mNodeReads[REAL].GetValue() + Statistics().mNodeReads[DAC].GetValue() +
                Statistics().mNodeWrites[REAL].GetValue() + Statistics().mNodeWrites[DAC].GetValue(),
            0u);
}

TEST_F(TreeCacheTest, ReadOnlyCacheRefusesWritesAndLeavesTheFileAlone) {
  StoreInFile({1}, {});
  const std::vector<uint8_t> before = HeldBytes();
  ASSERT_TRUE(OpenCache(4, 2, true));
  // The refusal is a plain false and not damage: the read of node 1 below still works and gives
  // the tag from the file, 101, not 999.
  EXPECT_FALSE(mCache.WriteNode(InnerNode(1, 999)));
  EXPECT_FALSE(mCache.WriteLeafNode(LeafNode(2, 2)));
  tNode node;
  node.Init(&mHeader, false);
  ASSERT_TRUE(mCache.ReadNode(1, node));
  EXPECT_EQ(TagOf(node), 101u);
  // The refused writes left nothing dirty, so Flush and Close have nothing to do and succeed.
  EXPECT_TRUE(mCache.Flush());
  EXPECT_TRUE(mCache.Close());
  EXPECT_EQ(Statistics().mNodeWrites[DAC].GetValue() + Statistics().mLeafNodeWrites[DAC].GetValue(), 0u);
  EXPECT_EQ(HeldBytes(), before);
}

TEST_F(TreeCacheTest, OffsetsOfHighNodeIndicesDoNotWrapAt32Bits) {
  const uint32_t index = 7200000;  // slot beyond 4 GiB; the file stays sparse
  // The counts have to cover the index, or the cache would treat it as damage. Inner nodes 0 to
  // index and eight leaves end at index + 8.
  mHeader.mInnerNodeCount = index + 1;
  mHeader.mLastNodeIndex = static_cast<int32_t>(index + 8);
  ASSERT_TRUE(OpenCache(4, 2));
  ASSERT_TRUE(mCache.WriteNode(InnerNode(index, 77)));
  ASSERT_TRUE(mCache.Flush());
  // An offset cut to 32 bits would put the slot near the start of the file and leave the file far
  // shorter than this.
  EXPECT_EQ(static_cast<uint64_t>(mFile.GetSize()), SlotOffset(index + 1));
  ASSERT_TRUE(OpenCache(4, 2));
  tNode node;
  node.Init(&mHeader, false);
  ASSERT_TRUE(mCache.ReadNode(index, node));
  EXPECT_EQ(TagOf(node), 77u);
}

// Each way a read meets damage: the reader gets node `index` empty, and the cache writes nothing more.
struct DamageCase {
  const char* what;
  // May carry LEAF_FLAG, as a link would; the expected index is then the one without the flag.
  uint32_t index;
  bool asLeaf;
};
// The cases fit the file built below, which holds inner nodes 1 and 2 and leaf 3. Node 10 is
// within the node count, yet the file ends after slot 3, so only the read itself can find that it
// is missing.
const DamageCase kDamage[] = {
    {"index beyond the node count", 16, false},
    {"leaf index beyond the node count", 16 | LEAF_FLAG, true},
    {"inner record read as a leaf", 1, true},
    {"leaf record read as an inner node", 3, false},
    {"record with more items than the capacity", 2, false},
    {"slot beyond the end of the file", 10, false},
};

TEST_F(TreeCacheTest, DamagedReadGivesAnEmptyNodeAndStopsAllWrites) {
  for (const auto& c : kDamage) {
    // Each round stores the nodes again, which also replaces the spoiled record of node 2 from the
    // round before.
    StoreInFile({1, 2}, {3});
    std::vector<uint8_t> bytes = HeldBytes();
    // The lowest byte of the record's first word, where the item count of 1 stood.
    bytes[SlotOffset(2)] = 31;  // node 2 claims 31 items in a node of 30
    OverwriteHeldBytes(bytes);

    ASSERT_TRUE(OpenCache(4, 2));
    ASSERT_TRUE(mCache.WriteNode(InnerNode(5, 5)));  // dirty, must never reach the file
    tNode inner;
    inner.Init(&mHeader, false);
    cRTreeLeafNode leaf;
    leaf.Init(&mHeader, true);
    ASSERT_TRUE(mCache.ReadNode(1, inner));  // the targets hold a node before the damaged read
    ASSERT_TRUE(mCache.ReadLeafNode(3, leaf));
    leaf.mExtraLinks[0] = 0xFFFFFFFFu;

    // Each case makes exactly one damaging read, so the state checked afterwards comes from that
    // read alone.
    const bool read = c.asLeaf ? mCache.ReadLeafNode(c.index, leaf) : mCache.ReadNode(c.index, inner);
    EXPECT_FALSE(read) << c.what;
    EXPECT_TRUE(mCache.IsDamaged()) << c.what;
    if (c.asLeaf) {
      // Even a failed read sets the index, without the flag, so the caller holds a well-formed
      // empty node and not the one it held before.
      EXPECT_EQ(leaf.mIndex, static_cast<int32_t>(c.index & ~LEAF_FLAG)) << c.what;
      EXPECT_EQ(leaf.mItemCount, 0u) << c.what;
      EXPECT_EQ(leaf.mExtraLinks[0], 0u) << c.what << ": no stale bytes";
    } else {
      EXPECT_EQ(inner.mIndex, static_cast<int32_t>(c.index)) << c.what;
      EXPECT_EQ(inner.mItemCount, 0u) << c.what;
      EXPECT_EQ(inner.mLinks[0], 0u) << c.what << ": no stale bytes";
    }
    // Damage lasts: a new write, the flush and the close all report failure, and the last one
    // tells a caller who checked nothing earlier that the changes are lost.
    EXPECT_FALSE(mCache.WriteNode(InnerNode(6, 6))) << c.what;
    EXPECT_FALSE(mCache.Flush()) << c.what;
    EXPECT_FALSE(mCache.Close()) << c.what;
    // Compared with the spoiled image, so this covers both the dirty node 5 and any attempt to
    // rewrite node 2.
    EXPECT_EQ(HeldBytes(), bytes) << c.what << ": nothing was written";
  }
}

TEST_F(TreeCacheTest, FailedWriteDamagesTheCache) {
  ASSERT_TRUE(OpenCache(4, 2));
  ASSERT_TRUE(mCache.WriteNode(InnerNode(1, 1)));
  ASSERT_TRUE(mCache.WriteNode(InnerNode(2, 2)));
  // Armed only after both nodes are dirty in the cache, so the fault meets the flush.
  cFaultInjector::Arm(cFaultInjector::FAIL_WRITE, 0, 1);
  EXPECT_FALSE(mCache.Flush());
  EXPECT_TRUE(mCache.IsDamaged());
  EXPECT_FALSE(mCache.WriteNode(InnerNode(3, 3)));
  EXPECT_FALSE(mCache.Flush()) << "the other dirty node is not written either";
  // The failed attempt counts as a real write. The count stays at 1 because the second Flush does
  // not try at all.
  EXPECT_EQ(Statistics().mNodeWrites[REAL].GetValue(), 1u);
  // Neither node reached the file, not even in part.
  EXPECT_EQ(mFile.GetSize(), 0);
}

}  // namespace

TEST_F(TreeCacheTest, PeekIsAReadThatLeavesTheNodeInItsSlot) {
  StoreInFile({5}, {6});
  ASSERT_TRUE(OpenCache(4, 2));
  // Peeking gives the record in the slot itself and copies nothing out. The pointer describes this
  // node only while the node keeps the slot.
  const cNodeRecord* inner = mCache.PeekNode(5);
  ASSERT_NE(inner, nullptr);
  ASSERT_TRUE(inner->Decode(mInner));
  EXPECT_EQ(TagOf(mInner), 105u);
  const cNodeRecord* leaf = mCache.PeekLeafNode(6 | LEAF_FLAG);
  ASSERT_NE(leaf, nullptr);
  ASSERT_TRUE(leaf->Decode(mLeaf));
  EXPECT_EQ(mLeaf.mItems[0]->mData, 6);
  EXPECT_EQ(mCache.PeekNode(5), inner) << "served from the same slot";
  EXPECT_EQ(Statistics().mNodeReads[REAL].GetValue(), 1u);
  // Both peeks of node 5 count as requests, the second without touching the file.
  EXPECT_EQ(Statistics().mNodeReads[DAC].GetValue(), 2u);
  EXPECT_EQ(Statistics().mLeafNodeReads[DAC].GetValue(), 1u);
  // A bad index damages the cache here as it does in ReadNode, with a null pointer in place of an
  // empty node. It comes last because the damage stays.
  EXPECT_EQ(mCache.PeekNode(16), nullptr) << "beyond the node count";
  EXPECT_TRUE(mCache.IsDamaged());
}

// A node read again after its eviction, once its record in the file has grown or shrunk (written by another
// cache meanwhile), comes back whole and without bytes of its former record.
TEST_F(TreeCacheTest, NodeReadAgainAfterItsRecordChangedInTheFileComesBackAsItIsNow) {
  StoreInFile({1, 2}, {});
  // A single slot makes each read of the other node an eviction. Read-only, this cache never
  // writes, so the file changes through the other cache alone.
  ASSERT_TRUE(OpenCache(1, 1, true));
  tNode node;
  node.Init(&mHeader, false);
  ASSERT_TRUE(mCache.ReadNode(1, node));
  ASSERT_TRUE(mCache.ReadNode(2, node));  // evicts node 1

  // Called for its effect on mInner; the returned reference is not needed.
  InnerNode(1, 101);
  mInner.mItemCount = 3;  // grown: entries 1 and 2 copy entry 0 with other links
  for (uint32_t j = 1; j < 3; j++) {
    mInner.mItemStorage[j].GetTuple() = mInner.mItemStorage[0].GetTuple();
    mInner.mItemStorage[j].GetSecondTuple() = mInner.mItemStorage[0].GetSecondTuple();
    mInner.mLinks[j] = 200 + j;
  }
  tNode shrunk;
  shrunk.Init(&mHeader, false);
  shrunk.mIndex = 2;
  shrunk.mItemCount = 0;
  {
    cTreeCache writer;
    ASSERT_TRUE(writer.Open(16, 1, &mHeader, &mFile, false));
    ASSERT_TRUE(writer.WriteNode(mInner));
    ASSERT_TRUE(writer.WriteNode(shrunk));
    ASSERT_TRUE(writer.Close());
  }

  // The record grew from one entry to three since this cache last loaded it. A load that stopped
  // at the former length would lack entries 1 and 2, hence the checks of the count and of link 2,
  // which is 200 + 2.
  ASSERT_TRUE(mCache.ReadNode(1, node));  // evicts node 2
  ASSERT_EQ(node.mItemCount, 3u);
  EXPECT_EQ(TagOf(node), 101u);
  EXPECT_EQ(node.mLinks[0], 101u);
  EXPECT_EQ(node.mLinks[2], 202u);
  const cNodeRecord* slot = mCache.PeekNode(2);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->GetItemCount(), 0u);
  // Everything behind the count word has to be zero. The slot held node 1 with three entries just
  // before, and node 2 itself once had one.
  const std::vector<uint8_t> rest(slot->GetBytes() + cNodeRecord::FIRST_WORD_SIZE, slot->GetBytes() + slot->GetSize());
  EXPECT_EQ(rest, std::vector<uint8_t>(rest.size(), 0)) << "no bytes of the record it was";
  EXPECT_FALSE(mCache.IsDamaged());
  // Nodes 1, 2, 1 and 2 were loaded in turn, which makes four.
  EXPECT_EQ(Statistics().mNodeReads[REAL].GetValue(), 4u) << "a real access per load, however many reads it took";
}

// A load clears only the bytes that may not be zero: those the read filled behind the record and those the
// slot's former record took. The former record reached its length in each of the ways a slot's record does.
enum class LongRecordFrom { kFileRead, kGrowthInPlace, kNodeObjectWrite };
// Runs the same eviction three times. Leaf 2 reaches three items in the only slot by a different
// route each time, then leaf 3 with one item replaces it, and the whole slot is compared with the
// file.
TEST_F(TreeCacheTest, ShortRecordReadIntoASlotThatHeldALongerOneKeepsNoneOfItsBytes) {
  for (LongRecordFrom from :
       {LongRecordFrom::kFileRead, LongRecordFrom::kGrowthInPlace, LongRecordFrom::kNodeObjectWrite}) {
    SCOPED_TRACE(static_cast<int>(from));
    // Creating the file anew empties it, so no round sees the long leaf 2 that an earlier one
    // wrote.
    ASSERT_TRUE(mFile.Open("tree", cPlatformFile::CREATE_ALWAYS));
    StoreInFile({}, {2, 3});
    if (from == LongRecordFrom::kFileRead) {
      cTreeCache writer;
      ASSERT_TRUE(writer.Open(16, 1, &mHeader, &mFile, false));
      // LeafNode returns mLeaf as const, but mLeaf itself is not const, so casting that away and
      // changing it is well defined.
      cRTreeLeafNode& grown = const_cast<cRTreeLeafNode&>(LeafNode(2, 2));
      grown.mItemCount = 3;
      for (uint32_t i = 1; i < 3; i++) grown.mItemStorage[i] = grown.mItemStorage[0];
      ASSERT_TRUE(writer.WriteLeafNode(grown));
      ASSERT_TRUE(writer.Close());
    }
    ASSERT_TRUE(OpenCache(1, 1));
    ASSERT_NE(mCache.PeekLeafNode(3), nullptr);  // its length is known from here on
    // Takes the slot from leaf 3. In the file route the record already has three items here; in
    // the other two it has one and grows below.
    const cNodeRecord* slot = mCache.PeekLeafNode(2);
    ASSERT_NE(slot, nullptr);
    if (from == LongRecordFrom::kGrowthInPlace) {
      cNodeRecord* edited = mCache.EditSlot(*slot);
      ASSERT_NE(edited, nullptr);
      for (int k = 0; k < 2; k++) {
        // Space is asked for before each Append. The appended item is the one StoreInFile left in
        // mLeaf; its value does not matter, only the added length.
        ASSERT_TRUE(edited->CanAppend());
        edited->Append(mLeaf.mItemStorage[0]);
      }
      ASSERT_TRUE(mCache.WriteLeafNode(*edited));
    } else if (from == LongRecordFrom::kNodeObjectWrite) {
      cRTreeLeafNode& grown = const_cast<cRTreeLeafNode&>(LeafNode(2, 2));
      grown.mItemCount = 3;
      for (uint32_t i = 1; i < 3; i++) grown.mItemStorage[i] = grown.mItemStorage[0];
      ASSERT_TRUE(mCache.WriteLeafNode(grown));
    }
    // All routes meet here with three items, so what follows tests the same situation.
    ASSERT_EQ(mCache.PeekLeafNode(2)->GetItemCount(), 3u);

    slot = mCache.PeekLeafNode(3);  // evicts node 2, and reads only the length node 3 took
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->GetItemCount(), 1u);
    ASSERT_TRUE(mCache.Flush());
    const std::vector<uint8_t> file = HeldBytes();
    const auto at = file.begin() + static_cast<std::ptrdiff_t>(SlotOffset(3));
    // Comparing the vectors compares their lengths too, so the slot must span a whole node of
    // mNodeSize bytes.
    EXPECT_EQ(std::vector<uint8_t>(slot->GetBytes(), slot->GetBytes() + slot->GetSize()),
              std::vector<uint8_t>(at, at + mHeader.mNodeSize))
        << "node 3 as the file holds it, zeros behind its record";
    // Loads of leaf 3, leaf 2 and leaf 3 again. Growing leaf 2 found it in its slot and added
    // none.
    EXPECT_EQ(Statistics().mLeafNodeReads[REAL].GetValue(), 3u);
    mCache.Close();
    mFile.Close();
  }
}

// One row of two slots over two sketch places: even nodes share place 0, odd ones place 1. Node 2 gets its
// sketch, two other nodes push it out of the cache, and it is read again: its sketch is still good unless
// the node changed or left the tree, or another node took its place, meanwhile.
struct SketchKeptCase {
  const char* meanwhile;
  uint32_t others[2];  // the nodes read after node 2's sketch
  bool keeps;
};
// Two other nodes fill both slots of the row and so push node 2 out. Nodes 3 and 5 are odd and
// leave place 0 alone; in the last case node 4 is even and takes it.
const SketchKeptCase kSketchKept[] = {{"nothing", {3, 5}, true},
                                      {"rewritten", {3, 5}, false},
                                      {"forgotten", {3, 5}, false},
                                      {"its place taken", {3, 4}, false}};
TEST_F(TreeCacheTest, SketchOfANodeOutlivesItsEvictionUntilItChangesOrAnotherNodeTakesItsPlace) {
  StoreInFile({}, {2, 3, 4, 5});
  for (const auto& c : kSketchKept) {
    // Opening again also drops the sketches and scan counts, so each case starts from scratch and
    // needs all eight scans.
    ASSERT_TRUE(OpenCache(1, 2));
    const auto sketched = [this] {  // a scan of node 2
      const cNodeRecord* slot = mCache.PeekLeafNode(2);
      return slot != nullptr && mCache.Sketch(*slot) != nullptr;
    };
    // Scans 1 to 7 only count; the eighth yields a sketch.
    for (int scan = 1; scan < 8; scan++) ASSERT_FALSE(sketched()) << c.meanwhile << ": scan " << scan;
    ASSERT_TRUE(sketched()) << c.meanwhile << ": the eighth scan builds it";
    if (std::string(c.meanwhile) == "rewritten") {
      LeafNode(2, 2);
      // The item count stays at 1, so an outdated sketch cannot be told by the count: the write
      // itself has to invalidate it.
      mLeaf.mItemStorage[0].GetTuple().GetValue(0).SetInt(7);  // as many items, elsewhere
      ASSERT_TRUE(mCache.WriteLeafNode(mLeaf));
    } else if (std::string(c.meanwhile) == "forgotten") {
      // Forget drops what is known about node 2 but leaves its record in the file, so the peek
      // further down still succeeds.
      mCache.Forget(2);
    }
    for (uint32_t other : c.others) {
      const cNodeRecord* slot = mCache.PeekLeafNode(other);
      ASSERT_NE(slot, nullptr);
      mCache.Sketch(*slot);  // a scan: it notes the node in its place
    }
    const uint32_t reads = Statistics().mLeafNodeReads[REAL].GetValue();
    EXPECT_EQ(sketched(), c.keeps) << c.meanwhile;
    // One more real read proves that node 2 had left its slot, so a sketch still found does not
    // come from the node having stayed.
    EXPECT_EQ(Statistics().mLeafNodeReads[REAL].GetValue(), reads + 1) << c.meanwhile << ": node 2 was read again";
  }
}

TEST_F(TreeCacheTest, SlotChangedInPlaceIsWrittenLikeACopy) {
  StoreInFile({}, {6});
  ASSERT_TRUE(OpenCache(4, 2));
  const cNodeRecord* peeked = mCache.PeekLeafNode(6);
  ASSERT_NE(peeked, nullptr);
  cNodeRecord* slot = mCache.EditSlot(*peeked);
  // The same record, now open to changes: no copy is made.
  ASSERT_EQ(slot, peeked);
  ASSERT_TRUE(slot->Decode(mLeaf));
  mLeaf.mItems[0]->mData = 66;
  ASSERT_TRUE(slot->Encode(mLeaf));
  // Handing the slot's own record to the write registers the change: one cache write, nothing in
  // the file until the flush.
  ASSERT_TRUE(mCache.WriteLeafNode(*slot));
  EXPECT_EQ(Statistics().mLeafNodeWrites[DAC].GetValue(), 1u);
  EXPECT_EQ(Statistics().mLeafNodeWrites[REAL].GetValue(), 0u);
  ASSERT_TRUE(mCache.Flush());
  EXPECT_EQ(Statistics().mLeafNodeWrites[REAL].GetValue(), 1u) << "the slot was dirty";
  ASSERT_TRUE(OpenCache(4, 2));
  ASSERT_TRUE(mCache.ReadLeafNode(6, mLeaf));
  EXPECT_EQ(mLeaf.mItems[0]->mData, 66);
}

// A write of a copy would land in another slot than the peeked one, or be refused: no change in place.
TEST_F(TreeCacheTest, SlotIsNotHandedOutWhereAWriteWouldNotLandInIt) {
  StoreInFile({0, 5}, {6});
  // True only if the peek and the edit both give a record.
  const auto editable = [this](const cNodeRecord* peeked) { return peeked != nullptr && mCache.EditSlot(*peeked); };
  ASSERT_TRUE(OpenCache(4, 2, true));
  EXPECT_FALSE(editable(mCache.PeekNode(5))) << "read-only";

  ASSERT_TRUE(OpenCache(4, 2));
  EXPECT_TRUE(editable(mCache.PeekNode(0))) << "the root in the root slot";
  EXPECT_TRUE(editable(mCache.PeekNode(5))) << "a node in its row";
  // Node 5 still sits in its row, but by the header it is now the root, so a write would put it
  // into the root slot and move node 0 out. Changes made in the row slot would miss that.
  mHeader.mRootIndex = 5;
  EXPECT_FALSE(editable(mCache.PeekNode(5))) << "the root slot holds node 0, a write of node 5 goes there";
  mHeader.mRootIndex = 0;
  mCache.MarkDamaged();
  EXPECT_FALSE(editable(mCache.PeekNode(0))) << "damaged";

  // Set before the opening, while the root stays 0. Leaf 6 can therefore be read into the leaf
  // root slot without being the root, and the edit has to be refused.
  mHeader.mInnerNodeCount = 0;  // a tree without inner nodes reads its leaves into the leaf root slot
  ASSERT_TRUE(OpenCache(4, 2));
  const cNodeRecord* leaf = mCache.PeekLeafNode(6);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(mCache.EditSlot(*leaf), nullptr) << "leaf 6 is not the root, a write of it goes to its row";
}
