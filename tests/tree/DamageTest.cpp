// Damaged tree files, crafted from a good one by overwriting bytes of a node slot or of the header area. A
// damaged tree must open cleanly or refuse to, answer queries from what is undamaged, and once it has met
// the damage write nothing more: Insert, Flush and Close answer 0 and the file keeps its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HostSupport.h"
#include "TestSupport.h"
#include "TreeTestSupport.h"
#include "common/cCrc16.h"
#include "kelvara.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The same top bit marks a leaf in two places: in a node's first word, where the other 31 bits
// hold the item count, and in a parent's link, where they hold the child's slot number.
const uint32_t kLeafFlag = 0x80000000u;
// Stored values are 0 to 399, so kPoints itself is free to serve as a value that no query may
// return.
const int32_t kPoints = 400;
// Two 12-bit dimensions in 96-byte nodes: 7 entries per inner node, 11 points per leaf, three inner levels for
// 400 points. Coordinates take two bytes, so a record can carry bits above their width.
const std::vector<int32_t> kBitSizes = {12, 12};
// An inner entry takes 8 bytes of box and 4 of link, so 7 entries need 4 + 7 * 12 = 88 bytes and
// an eighth would need 100. A leaf item takes 8 bytes, so 11 need 92.
const int32_t kNodeSize = 96;
const uint32_t kTupleBytes = 4;
const uint32_t kInnerCapacity = 7;

// Record offsets of the header fields the damage cases touch.
const size_t kNameOffset = 4, kHeightOffset = 144, kNodeSizeOffset = 148, kLeafNodesOffset = 160,
             kInnerNodesOffset = 164, kRootOffset = 176, kLeafCapacityOffset = 184, kHeaderSizeOffset = 248, kMagicOffset = 252,
             kChecksumOffset = 256, kDimensionOffset = 260;

// Both factors are odd and so coprime to 4096, which keeps the points distinct for i below 4096.
// For example, i = 399 gives 14763 % 4096 = 2475 and 36309 % 4096 = 3541.
std::vector<uint32_t> PointOf(int32_t i) {
  return {static_cast<uint32_t>(i * 37 % 4096), static_cast<uint32_t>(i * 91 % 4096)};
}

// Writes the low byte first, so 0x8000000C is stored as 0C 00 00 80. The four bytes must already
// exist, as the vector does not grow.
void PutWord(Bytes& bytes, size_t offset, uint32_t word) {
  for (size_t i = 0; i < 4; i++) bytes[offset + i] = static_cast<uint8_t>(word >> (8 * i));
}

// Recomputes the header checksum, so that only the structural fact a case changed is wrong.
void Reseal(Bytes& bytes) {
  // The sum covers bytes 0 to 255, up to the checksum itself. Changes there need this call after
  // the last write; the dimension and bit sizes lie behind the checksum and need none.
  const uint16_t crc = Crc16Kermit(bytes.data(), static_cast<uint16_t>(kChecksumOffset), 0);
  bytes[kChecksumOffset] = static_cast<uint8_t>(crc);
  bytes[kChecksumOffset + 1] = static_cast<uint8_t>(crc >> 8);
}

class cLayout;
void FillWithFirstEntry(const cLayout& layout, Bytes& bytes, uint32_t slot);

// The good file as the tests see it: which slot is what, and which values lie below each slot.
class cLayout {
 public:
  // Keeps a reference to `file`, not a copy, so the bytes must outlive the layout. The tests pass
  // the good file and damage a copy, so lookups keep giving the original counts and links while a
  // case is writing.
  explicit cLayout(const Bytes& file)
      : mFile(file),
        mHeaderSize(WordAt(file, kHeaderSizeOffset)),
        mNodeSize(WordAt(file, kNodeSizeOffset)),
        mNodeCount(WordAt(file, kInnerNodesOffset) + WordAt(file, kLeafNodesOffset)),
        mRoot(WordAt(file, kRootOffset)) {}

  size_t SlotOffset(uint32_t slot) const { return mHeaderSize + size_t{slot} * mNodeSize; }
  uint32_t FirstWord(uint32_t slot) const { return WordAt(mFile, SlotOffset(slot)); }
  bool IsLeaf(uint32_t slot) const { return (FirstWord(slot) & kLeafFlag) != 0; }
  uint32_t ItemCount(uint32_t slot) const { return FirstWord(slot) & ~kLeafFlag; }
  // Offset of item i of an inner slot (two tuples) or of a leaf slot (a tuple and its value).
  size_t ItemOffset(uint32_t slot, uint32_t i) const { return SlotOffset(slot) + 4 + size_t{i} * 2 * kTupleBytes; }
  // Links start right behind the items in use, not behind the node's capacity. With 5 items they
  // begin at 4 + 5 * 8 = 44 bytes into the slot, so a changed item count also moves the place
  // where links are read.
  size_t LinkOffset(uint32_t slot, uint32_t i) const {
    return SlotOffset(slot) + 4 + size_t{ItemCount(slot)} * 2 * kTupleBytes + 4 * size_t{i};
  }
  uint32_t Link(uint32_t slot, uint32_t i) const { return WordAt(mFile, LinkOffset(slot, i)); }
  uint32_t Root() const { return mRoot; }
  uint32_t NodeCount() const { return mNodeCount; }

  std::multiset<int32_t> ValuesBelow(uint32_t slot) const {
    std::multiset<int32_t> values;
    Collect(slot, values);
    return values;
  }
  // The first slot other than the root that matches: a leaf, or an inner node whose children are leaves
  // (`leafChildren`) or inner nodes.
  uint32_t FindLeaf() const { return Find([&](uint32_t s) { return IsLeaf(s); }); }
  // Judges the node by its first link alone, which is enough while the children of one node share
  // a level. Find has already skipped empty nodes, so link 0 exists.
  uint32_t FindInner(bool leafChildren) const {
    return Find([&](uint32_t s) { return !IsLeaf(s) && ((Link(s, 0) & kLeafFlag) != 0) == leafChildren; });
  }

 private:
  // Descends by slot number, with the leaf flag masked off the link, and takes the value that
  // follows each leaf tuple. Nothing here stops at a cycle or a bad link, so it is only fit for
  // the good file.
  void Collect(uint32_t slot, std::multiset<int32_t>& values) const {
    for (uint32_t i = 0; i < ItemCount(slot); i++) {
      if (IsLeaf(slot)) {
        values.insert(static_cast<int32_t>(WordAt(mFile, ItemOffset(slot, i) + kTupleBytes)));
      } else {
        Collect(Link(slot, i) & ~kLeafFlag, values);
      }
    }
  }
  // Leaves out the root, because losing it would mean losing the whole tree and the case would
  // prove nothing about survivors. Without a match the test is marked as failed, and the root is
  // returned so that callers still get a valid slot.
  uint32_t Find(const std::function<bool(uint32_t)>& matches) const {
    for (uint32_t s = 0; s < mNodeCount; s++) {
      if (s != mRoot && ItemCount(s) != 0 && matches(s)) return s;
    }
    ADD_FAILURE() << "the good tree has no such slot";
    return mRoot;
  }

  const Bytes& mFile;
  uint32_t mHeaderSize, mNodeSize, mNodeCount, mRoot;
};

// Rewrites an inner slot as a full node whose every entry is its first: the same box, the same child. A walk
// then reaches that child once per entry, and its child once per entry of each of those.
void FillWithFirstEntry(const cLayout& layout, Bytes& bytes, uint32_t slot) {
  const size_t record = layout.SlotOffset(slot);
  // Copied out first, because the loop below overwrites the bytes it comes from.
  const Bytes entry(bytes.begin() + static_cast<std::ptrdiff_t>(layout.ItemOffset(slot, 0)),
                    bytes.begin() + static_cast<std::ptrdiff_t>(layout.ItemOffset(slot, 1)));
  // Read through the layout, which still uses the old item count. In the rewritten record the
  // links begin at 4 + 7 * 8 = 60.
  const uint32_t link = layout.Link(slot, 0);
  PutWord(bytes, record, kInnerCapacity);
  for (uint32_t i = 0; i < kInnerCapacity; i++) {
    std::copy(entry.begin(), entry.end(), bytes.begin() + static_cast<std::ptrdiff_t>(record + 4 + i * entry.size()));
    PutWord(bytes, record + 4 + kInnerCapacity * entry.size() + 4 * i, link);
  }
}

struct DamageCase {
  const char* name;
  // Damages `bytes` and returns the slot whose subtree may be lost; kAll when nothing need survive.
  std::function<uint32_t(const cLayout&, Bytes&)> damage;
};
// No slot has this number. It leaves the set of required survivors empty, so a refusal or an empty
// answer passes as well.
const uint32_t kAll = 0xFFFFFFFFu;

class DamageTest : public TempDirTest {
 protected:
  // Builds the good tree afresh for each test and keeps its bytes in memory, so that a case can
  // damage a copy.
  void SetUp() override {
    TempDirTest::SetUp();
    mHeader = NewHostHeader(kBitSizes, kNodeSize);
    ASSERT_NE(mHeader, nullptr);
    kelvara_tree* tree = f_tree(mHeader);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(f_tree_Create(tree, "good.tree", 4, 2), 1);
    kelvara_leafitem* point = f_leafitem(mHeader);
    for (int32_t i = 0; i < kPoints; i++) {
      SetPoint(point, PointOf(i));
      ASSERT_EQ(f_tree_Insert(tree, point, i), 1) << i;
    }
    f_leafitem_delete(point);
    ASSERT_EQ(f_tree_Close(tree), 1);
    mGood = FileBytes("good.tree");
    // Inner nodes count too, since a damaged one may be read as a leaf. The bound is thus each
    // slot read once as a full leaf.
    const size_t nodes = size_t{WordAt(mGood, kLeafNodesOffset)} + WordAt(mGood, kInnerNodesOffset);
    mMostFound = nodes * WordAt(mGood, kLeafCapacityOffset);
    for (int32_t i = 0; i < kPoints; i++) mAll.insert(i);
  }
  void TearDown() override {
    f_header_delete(mHeader);
    TempDirTest::TearDown();
  }

  // Every value a query of the whole space finds.
  std::multiset<int32_t> FindAll(kelvara_tree* tree) {
    // The corners 0 and 4095 span the full 12 bits of both dimensions. The result is copied into
    // the set before its array is released.
    kelvara_leafitem* low = f_leafitem(mHeader);
    kelvara_leafitem* high = f_leafitem(mHeader);
    SetPoint(low, {0, 0});
    SetPoint(high, {4095, 4095});
    int32_t* values = nullptr;
    const int32_t count = f_tree_RangeQuery(tree, low, high, &values);
    std::multiset<int32_t> found(values, values + count);
    f_tuples_Delete(values);
    f_leafitem_delete(low);
    f_leafitem_delete(high);
    return found;
  }

  // Opens the damaged file read-write and holds the tree to the rules above.
  void ExpectDamageContained(const DamageCase& c) {
    Bytes damaged = mGood;
    const cLayout layout(mGood);
    // From here `damaged` is also the reference for the later comparisons, which show whether the
    // library changed the file.
    const uint32_t lost = c.damage(layout, damaged);
    WriteFileBytes("damaged.tree", damaged);
    std::multiset<int32_t> survivors;
    if (lost != kAll) {
      survivors = mAll;
      // Erasing through find removes a single entry. It relies on each value below the slot being
      // in mAll, which the good-file test checks for the whole tree.
      for (int32_t value : layout.ValuesBelow(lost)) survivors.erase(survivors.find(value));
    }

    kelvara_tree* tree = f_tree(mHeader);
    ASSERT_NE(tree, nullptr) << c.name;
    // Both outcomes are accepted. What matters is that an opened tree keeps to the rules and a
    // refused file stays as it was.
    if (f_tree_Open(tree, "damaged.tree", 0, 4, 2) == 1) {
      const std::multiset<int32_t> found = FindAll(tree);
      // Guards against walks that multiply: with 7 equal links on three inner levels, one leaf
      // would be visited 7 * 7 * 7 = 343 times.
      EXPECT_LE(found.size(), mMostFound) << c.name << ": a walk that reached nodes more than once";
      for (int32_t value : found) EXPECT_EQ(mAll.count(value), 1u) << c.name << ": found the unknown " << value;
      // std::includes needs sorted ranges, which multisets provide. Values from the damaged
      // subtree may turn up as well; only the undamaged ones are required.
      EXPECT_TRUE(std::includes(found.begin(), found.end(), survivors.begin(), survivors.end()))
          << c.name << ": lost undamaged points";
      // A short or changed answer shows that the query met the damage, and from then on writes
      // must fail. If all values came back, the tree may count as whole and has to close normally.
      if (found != mAll) {
        EXPECT_EQ(FindAll(tree), found) << c.name << ": a second query differs";
        kelvara_leafitem* point = f_leafitem(mHeader);
        SetPoint(point, {1, 1});
        // The point lies inside the space, so its coordinates give no ground for a refusal.
        EXPECT_EQ(f_tree_Insert(tree, point, kPoints), 0) << c.name;
        f_leafitem_delete(point);
        EXPECT_EQ(f_tree_Flush(tree), 0) << c.name;
        EXPECT_EQ(f_tree_Close(tree), 0) << c.name;
        // Compared after Close, the last call that could still write cached nodes or the header.
        EXPECT_EQ(FileBytes("damaged.tree"), damaged) << c.name << ": the damaged tree was written";
      } else {
        EXPECT_EQ(f_tree_Close(tree), 1) << c.name;
      }
    } else {
      f_tree_Close(tree);
      EXPECT_EQ(FileBytes("damaged.tree"), damaged) << c.name << ": a refused file was written";
    }
  }

  kelvara_header* mHeader = nullptr;
  Bytes mGood;
  std::multiset<int32_t> mAll;
  size_t mMostFound = 0;  // values a walk that reads each slot at most once can find
};

}  // namespace

TEST_F(DamageTest, GoodFileHasTheShapeTheCasesNeed) {
  const cLayout layout(mGood);
  // FindInner(false) needs an inner node that is neither the root nor a parent of leaves, and such
  // a node exists only from three inner levels on.
  EXPECT_GE(WordAt(mGood, kHeightOffset), 3u) << "three inner levels above the leaves";
  EXPECT_EQ(layout.ValuesBelow(layout.Root()), mAll);
  kelvara_tree* tree = f_tree(mHeader);
  ASSERT_EQ(f_tree_Open(tree, "good.tree", 0, 4, 2), 1);
  EXPECT_EQ(FindAll(tree), mAll);
  EXPECT_EQ(f_tree_Close(tree), 1);
}

TEST_F(DamageTest, DamagedNodeSlotLosesOnlyItsSubtree) {
  const DamageCase cases[] = {
      {"leaf item count above the capacity",
       [](const cLayout& l, Bytes& b) {
         const uint32_t leaf = l.FindLeaf();
         // One more than the 11 points that fit: 12 items would end at byte 100 of a 96-byte slot.
         PutWord(b, l.SlotOffset(leaf), kLeafFlag | 12);
         return leaf;
       }},
      {"item count of a whole word",
       [](const cLayout& l, Bytes& b) {
         const uint32_t leaf = l.FindLeaf();
         // Reads as a leaf with 0x7FFFFFFF items, a count whose byte size no longer fits in 32
         // bits.
         PutWord(b, l.SlotOffset(leaf), 0xFFFFFFFFu);
         return leaf;
       }},
      {"leaf flag cleared on a leaf",
       [](const cLayout& l, Bytes& b) {
         const uint32_t leaf = l.FindLeaf();
         // The count stays right and only the node's kind is wrong, so the slot now contradicts
         // the flag in its parent's link.
         PutWord(b, l.SlotOffset(leaf), l.ItemCount(leaf));
         return leaf;
       }},
      {"leaf flag set on an inner node",
       [](const cLayout& l, Bytes& b) {
         const uint32_t inner = l.FindInner(true);
         PutWord(b, l.SlotOffset(inner), kLeafFlag | l.ItemCount(inner));
         return inner;
       }},
      {"inner box with its low corner above the high one",
       [](const cLayout& l, Bytes& b) {
         const uint32_t inner = l.FindInner(true);
         const size_t item = l.ItemOffset(inner, 0);
         // A coordinate is stored low byte first, so 4095 = 0x0FFF becomes FF 0F. Writing both
         // corners puts low above high whatever the box held before.
         b[item] = 0xFF, b[item + 1] = 0x0F;                          // low x = 4095
         b[item + kTupleBytes] = 0, b[item + kTupleBytes + 1] = 0;  // high x = 0
         return inner;
       }},
      {"coordinate bits above the width",
       [](const cLayout& l, Bytes& b) {
         const uint32_t leaf = l.FindLeaf();
         // Twelve bits leave the upper half of the second byte unused. Setting it turns an x of
         // 0x0025 into 0xF025.
         b[l.ItemOffset(leaf, 0) + 1] |= 0xF0;
         return leaf;
       }},
      {"child link beyond the node count",
       [](const cLayout& l, Bytes& b) {
         const uint32_t inner = l.FindInner(true);
         // The flag stays set, as it belongs on a link to a leaf, so the slot number is the only
         // thing wrong.
         PutWord(b, l.LinkOffset(inner, 0), kLeafFlag | (l.NodeCount() + 5));
         return inner;
       }},
      {"child link to a leaf without the leaf flag",
       [](const cLayout& l, Bytes& b) {
         const uint32_t inner = l.FindInner(true);
         PutWord(b, l.LinkOffset(inner, 0), l.Link(inner, 0) & ~kLeafFlag);
         return inner;
       }},
      {"child link to an inner node with the leaf flag",
       [](const cLayout& l, Bytes& b) {
         const uint32_t inner = l.FindInner(false);
         PutWord(b, l.LinkOffset(inner, 0), l.Link(inner, 0) | kLeafFlag);
         return inner;
       }},
      {"child link back to the root",
       [](const cLayout& l, Bytes& b) {
         const uint32_t inner = l.FindInner(false);
         // Makes a cycle. The root's number carries no leaf flag, so the link looks like a proper
         // one to an inner node and neither flag nor range gives it away.
         PutWord(b, l.LinkOffset(inner, 0), l.Root());
         return inner;
       }},
      {"every inner node full of links to its first child",
       [](const cLayout& l, Bytes& b) {
         // Includes the root, so whole branches become unreachable and no particular value can be
         // demanded. The case tests the bound on repeated visits.
         for (uint32_t slot = 0; slot < l.NodeCount(); slot++) {
           if (!l.IsLeaf(slot)) FillWithFirstEntry(l, b, slot);
         }
         return kAll;
       }},
      {"zeroed leaf slot",
       [](const cLayout& l, Bytes& b) {
         const uint32_t leaf = l.FindLeaf();
         // A zero first word reads as an inner node without items, while the parent's link still
         // calls the slot a leaf.
         std::fill(b.begin() + static_cast<std::ptrdiff_t>(l.SlotOffset(leaf)),
                   b.begin() + static_cast<std::ptrdiff_t>(l.SlotOffset(leaf) + kNodeSize), 0);
         return leaf;
       }},
      {"damaged root",
       [](const cLayout& l, Bytes& b) {
         PutWord(b, l.SlotOffset(l.Root()), 0x7FFFFFFFu);
         return kAll;
       }},
  };
  for (const auto& c : cases) ExpectDamageContained(c);
}

TEST_F(DamageTest, DamagedHeaderAreaIsRefusedOrContained) {
  const DamageCase cases[] = {
      {"checksum that does not match",
       [](const cLayout&, Bytes& b) {
         // The name lies within the summed bytes, and leaving out Reseal is the point of this
         // case.
         b[kNameOffset + 1] ^= 0x20;
         return kAll;
       }},
      {"foreign magic",
       [](const cLayout&, Bytes& b) {
         PutWord(b, kMagicOffset, 0x12345678);
         Reseal(b);
         return kAll;
       }},
      {"height above the tree's",
       [](const cLayout&, Bytes& b) {
         // `b` is still an exact copy of the good file here, so this is the true height plus one.
         PutWord(b, kHeightOffset, WordAt(b, kHeightOffset) + 1);
         Reseal(b);
         return kAll;
       }},
      {"height below the tree's",
       [](const cLayout&, Bytes& b) {
         PutWord(b, kHeightOffset, WordAt(b, kHeightOffset) - 1);
         Reseal(b);
         return kAll;
       }},
      {"root beyond the node count",
       [](const cLayout& l, Bytes& b) {
         PutWord(b, kRootOffset, l.NodeCount() + 3);
         Reseal(b);
         return kAll;
       }},
      {"root that is a leaf",
       [](const cLayout& l, Bytes& b) {
         // The slot exists, so a range check on the root index would pass; only the node's own
         // flag shows the mismatch.
         PutWord(b, kRootOffset, l.FindLeaf());
         Reseal(b);
         return kAll;
       }},
      {"more nodes than the file holds",
       [](const cLayout&, Bytes& b) {
         // The extra nodes would need another 1000 * 96 = 96000 bytes of file.
         PutWord(b, kInnerNodesOffset, WordAt(b, kInnerNodesOffset) + 1000);
         Reseal(b);
         return kAll;
       }},
      {"node size of zero",
       [](const cLayout&, Bytes& b) {
         // With this size every slot offset would fall on the end of the header area.
         PutWord(b, kNodeSizeOffset, 0);
         Reseal(b);
         return kAll;
       }},
      {"node size of a whole word",
       [](const cLayout&, Bytes& b) {
         PutWord(b, kNodeSizeOffset, 0xFFFFFFFFu);
         Reseal(b);
         return kAll;
       }},
      {"header area size beyond the file",
       [](const cLayout&, Bytes& b) {
         PutWord(b, kHeaderSizeOffset, 0x7FFFFFFFu);
         Reseal(b);
         return kAll;
       }},
      {"dimension of a whole word",
       [](const cLayout&, Bytes& b) {
         // Needs no Reseal: offset 260 lies behind the 256 summed bytes, so the checksum still
         // matches and cannot reveal the change.
         PutWord(b, kDimensionOffset, 0xFFFFFFFFu);
         return kAll;
       }},
      {"another dimension than the node records have",
       [](const cLayout&, Bytes& b) {
         PutWord(b, kDimensionOffset, 3);
         return kAll;
       }},
      {"bit size beyond the supported widths",
       [](const cLayout&, Bytes& b) {
         // The word after the dimension, also outside the checksum.
         PutWord(b, kDimensionOffset + 4, 0x40000000u);
         return kAll;
       }},
      {"file cut in the middle of the node slots",
       [](const cLayout& l, Bytes& b) {
         // Ends 48 bytes into the middle slot, so the header is intact but that node and those
         // behind it are incomplete or gone.
         b.resize(l.SlotOffset(l.NodeCount() / 2) + kNodeSize / 2);
         return kAll;
       }},
      {"file cut inside the header area",
       [](const cLayout&, Bytes& b) {
         // Keeps the height, node counts and root index, but cuts off the header size at 248, the
         // magic and the checksum.
         b.resize(200);
         return kAll;
       }},
  };
  for (const auto& c : cases) ExpectDamageContained(c);
}

TEST_F(DamageTest, FileWithoutAWholeSlotForEveryCountedNodeIsRefused) {
  Bytes cut = mGood;
  // One byte is the smallest possible cut: the header and all other slots stay whole, and the last
  // slot has 95 of its 96 bytes.
  cut.pop_back();
  WriteFileBytes("cut.tree", cut);
  // A read-only open must refuse as well, although it would not write to the incomplete slot.
  for (int32_t readOnly : {0, 1}) {
    kelvara_tree* tree = f_tree(mHeader);
    EXPECT_EQ(f_tree_Open(tree, "cut.tree", readOnly, 4, 2), 0) << readOnly;
    f_tree_Close(tree);
  }
  // Checked after both attempts, so padding the file to full length would also fail the test.
  EXPECT_EQ(FileBytes("cut.tree"), cut);
}
