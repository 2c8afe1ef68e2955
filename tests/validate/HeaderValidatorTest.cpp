/*
 * Checks which tree headers `cHeaderValidator` accepts and which problem it names for the others.
 * The tables hold small changes; the tests apply each to a freshly built good header, so rows
 * cannot influence one another, and then compare the yes-or-no answer with the problem text.
 * Further tests cover the values of a stored tree, the serialised record with its checksum, the
 * memory estimate and the cache dimensions. The expected text is that of the first check to fail,
 * so a row must leave the values tested earlier intact.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "TreeTestSupport.h"
#include "validate/cHeaderValidator.h"
#include "header/cLimits.h"
#include "common/cCrc16.h"
#include "stream/cCharStream.h"

namespace {

// `change` edits the header in place, and `what` labels the row in a failure message.
struct HeaderCase {
  const char* what;
  std::function<void(cRTreeHeader&)> change;
};

// A change that makes a header unusable, and the first check it then fails.
struct RefusalCase {
  const char* what;
  // Compared as text with the validator's answer, so rewording a message there means changing it
  // here too.
  const char* reason;
  std::function<void(cRTreeHeader&)> change;
};

// The header resized to `nodeSize` over a space of two dimensions of `bits`.
void SizeByNodeSize(cRTreeHeader& h, int32_t bits, uint32_t nodeSize) {
  // The order matters: the item sizes are computed from the space descriptor, and the capacities
  // from the item sizes and the node size.
  h.CreateSpaceDescriptor(2, bits);
  h.SetNodeItemSize(cRTreeItem::GetSize(&h));
  h.SetLeafNodeItemSize(cRTreeLeafItem::GetSize(&h));
  h.SetNodeSize(nodeSize);
  h.ComputeNodeCapacity();
}

// Changes that leave a usable header usable.
const HeaderCase kUsable[] = {
    {"the sized header as it is", [](cRTreeHeader&) {}},
    {"item sizes above the record sizes",
     [](cRTreeHeader& h) {
       h.mNodeItemSize += 4;
       h.mLeafNodeItemSize += 4;
       // The capacities stay as they were, so the larger items need a larger node; without this
       // step the records would no longer fit it.
       h.ComputeNodeSize();
     }},
    {"header area just holding both records", [](cRTreeHeader& h) { h.mHeaderSize = 260 + 4 + 4 * 2; }},
    {"largest header area", [](cRTreeHeader& h) { h.mHeaderSize = 131072; }},
    {"bit sizes 1 and 1024",
     [](cRTreeHeader& h) {
       // The two ends of the allowed range. The item sizes depend on the bit sizes, so they and
       // the node size are computed again afterwards.
       h.GetSpaceDescriptor()->SetBitSize(0, 1);
       h.GetSpaceDescriptor()->SetBitSize(1, 1024);
       h.SetNodeItemSize(cRTreeItem::GetSize(&h));
       h.SetLeafNodeItemSize(cRTreeLeafItem::GetSize(&h));
       h.ComputeNodeSize();
     }},
    {"inner capacity 2, the smallest", [](cRTreeHeader& h) { h.mInnerItemCapacity = 2; }},
    // Node sizes that the capacity computation turns into inner capacity 2.
    {"2-D 8-bit, node size 24: capacities 2 and 2",
     [](cRTreeHeader& h) {
       SizeByNodeSize(h, 8, 24);
       EXPECT_EQ(h.mInnerItemCapacity, 2u);
       EXPECT_EQ(h.mLeafItemCapacity, 2u);
     }},
    {"2-D 32-bit, node size 48: capacities 2 and 3",
     [](cRTreeHeader& h) {
       // With 16-byte inner items two entries take 4 + 2 * 20 = 44 bytes and a third would need
       // 64, so a node of 48 holds two.
       SizeByNodeSize(h, 32, 48);
       EXPECT_EQ(h.mInnerItemCapacity, 2u);
       EXPECT_EQ(h.mLeafItemCapacity, 3u);
     }},
    {"64 query counters and 64 timers",
     [](cRTreeHeader& h) {
       // The limit applies to the sum of both kinds, 60 + 4 = 64, and the timers are counted apart
       // from it.
       h.mAveragedQueryCounterCount = 60;
       h.mPlainQueryCounterCount = 4;
       h.mQueryTimerCount = 64;
     }},
    {"leaf links with a surplus",
     [](cRTreeHeader& h) {
       h.mLeafFanoutSurplus = 2;
       h.mLeafFanoutCapacity = 1;  // leaves carry links: sizing gives them capacity + surplus
       h.ComputeNodeSize();
     }},
    {"inner fanout surplus",
     [](cRTreeHeader& h) {
       h.mInnerFanoutSurplus = 1;
       // Reads the capacity before it is set to 30 below, so the two lines must not be swapped.
       // The fanout may exceed capacity plus surplus, here 30 + 1; it may not fall below it.
       h.mInnerFanoutCapacity = h.mInnerItemCapacity + 1;
       // Room for the one additional link of 4 bytes.
       h.mNodeSize += 4;
       h.mInnerItemCapacity = 30;
     }},
};

// Changes that make a usable header unusable.
const RefusalCase kUnusable[] = {
    {"no dimension", "a space of no dimension", [](cRTreeHeader& h) { h.CreateSpaceDescriptor(0, 32); }},
    {"bit size 0", "a bit size outside 1 to 1024", [](cRTreeHeader& h) { h.GetSpaceDescriptor()->SetBitSize(1, 0); }},
    {"bit size 1025", "a bit size outside 1 to 1024",
     [](cRTreeHeader& h) { h.GetSpaceDescriptor()->SetBitSize(1, 1025); }},
    {"header area one byte short of the records", "a header area too small for the space descriptor",
     [](cRTreeHeader& h) { h.mHeaderSize = 260 + 4 + 4 * 2 - 1; }},
    {"header area beyond 131072", "a header area beyond the limit", [](cRTreeHeader& h) { h.mHeaderSize = 131073; }},
    {"inner item size below two points", "an inner item smaller than two points",
     [](cRTreeHeader& h) { h.mNodeItemSize = 15; }},
    {"leaf item size below a point and its value", "a leaf item smaller than a point and its value",
     [](cRTreeHeader& h) { h.mLeafNodeItemSize = 11; }},
    {"no overflow item", "an overflow item count other than 1", [](cRTreeHeader& h) { h.mOverflowItemCount = 0; }},
    {"two overflow items", "an overflow item count other than 1", [](cRTreeHeader& h) { h.mOverflowItemCount = 2; }},
    {"inner capacity 1", "an inner item capacity below 2", [](cRTreeHeader& h) { h.mInnerItemCapacity = 1; }},
    {"leaf capacity 0", "no leaf item capacity", [](cRTreeHeader& h) { h.mLeafItemCapacity = 0; }},
    {"negative inner surplus", "an inner fanout below the capacity and its surplus",
     [](cRTreeHeader& h) { h.mInnerFanoutSurplus = -1; }},
    {"inner fanout below capacity plus surplus", "an inner fanout below the capacity and its surplus",
     [](cRTreeHeader& h) { h.mInnerFanoutSurplus = 1; }},
    {"leaf fanout below capacity plus surplus", "a leaf fanout below the capacity and its surplus",
     [](cRTreeHeader& h) {
       // With a surplus of 0 the leaf needs as many links as items; this gives it one too few.
       h.mLeafFanoutSurplus = 0;
       h.mLeafFanoutCapacity = h.mLeafItemCapacity - 1;
     }},
    {"negative leaf surplus", "a leaf fanout below the capacity and its surplus",
     [](cRTreeHeader& h) {
       h.mLeafFanoutSurplus = -1;
       // A fanout other than 0 makes the leaves carry links, so that the surplus counts at all.
       h.mLeafFanoutCapacity = 1;
     }},
    {"inner record beyond the node", "an inner node record beyond the node size",
     [](cRTreeHeader& h) { h.mNodeSize = static_cast<uint32_t>(h.InnerRecordSize() - 1); }},
    {"leaf record beyond the node", "a leaf node record beyond the node size",
     [](cRTreeHeader& h) { h.mLeafItemCapacity += 1; }},
    {"node beyond 131072", "a node size beyond the limit",
     [](cRTreeHeader& h) {
       // The first capacity beyond the limit for 16-byte items: 6553 entries take 4 + 6553 * 20 =
       // 131064 bytes and fit, while 6554 take 131084.
       h.mInnerItemCapacity = h.mInnerFanoutCapacity = 6554;
       h.ComputeNodeSize();
     }},
    {"record size that wraps in 32 bits", "an item size, capacity or count beyond the node size",
     [](cRTreeHeader& h) {
       // Capacity and extra items add up to 2^32, which is 0 in 32 bits. A record size computed
       // that way would look tiny, so the single values have to be refused first.
       h.mInnerItemCapacity = 0x80000000u;
       h.mInnerExtraItemCount = 0x80000000u;
       h.mInnerFanoutCapacity = 0x80000000u;
     }},
    {"no query counter", "a query counter count outside 1 to 64",
     [](cRTreeHeader& h) {
       // Both are cleared because the check is on their sum; one counter of either kind would be
       // enough.
       h.mAveragedQueryCounterCount = 0;
       h.mPlainQueryCounterCount = 0;
     }},
    {"65 query counters", "a query counter count outside 1 to 64",
     [](cRTreeHeader& h) { h.mPlainQueryCounterCount = 61; }},
    {"query counters wrapping in 32 bits", "a query counter count outside 1 to 64",
     [](cRTreeHeader& h) {
       // In 32 bits the sum would wrap to 1 and pass as a valid count, so it has to be formed in a
       // wider type.
       h.mAveragedQueryCounterCount = 0xFFFFFFFFu;
       h.mPlainQueryCounterCount = 2;
     }},
    {"no query timer", "a query timer count outside 1 to 64", [](cRTreeHeader& h) { h.mQueryTimerCount = 0; }},
    {"65 query timers", "a query timer count outside 1 to 64", [](cRTreeHeader& h) { h.mQueryTimerCount = 65; }},
};

TEST(HeaderValidator, AcceptsUsableHeaders) {
  for (const auto& c : kUsable) {
    cRTreeHeader header;
    MakeUsable(header);
    c.change(header);
    EXPECT_TRUE(cHeaderValidator::Validate(header)) << c.what;
    // A null problem stands for a usable header, and both functions must agree on it.
    EXPECT_EQ(cHeaderValidator::FindProblem(header), nullptr) << c.what;
  }
}

TEST(HeaderValidator, RejectsUnusableHeaders) {
  for (const auto& c : kUnusable) {
    cRTreeHeader header;
    MakeUsable(header);
    c.change(header);
    EXPECT_FALSE(cHeaderValidator::Validate(header)) << c.what;
    const char* problem = cHeaderValidator::FindProblem(header);
    // "none" equals no reason in the table, so a header accepted by mistake fails here with a
    // readable text.
    EXPECT_STREQ(problem != nullptr ? problem : "none", c.reason) << c.what;
  }
}

// Incomplete headers must be refused rather than read through: the first has no space descriptor,
// the second has one but no item or node sizes.
TEST(HeaderValidator, RejectsAHeaderWithoutSpaceOrSizes) {
  cRTreeHeader withoutSpace;
  EXPECT_FALSE(cHeaderValidator::Validate(withoutSpace));
  cRTreeHeader withoutSizes;
  withoutSizes.CreateSpaceDescriptor(2, 32);
  EXPECT_FALSE(cHeaderValidator::Validate(withoutSizes));
}

TEST(HeaderValidator, TreeFootprintStaysFarBelowTheLimitForAnOrdinaryTree) {
  cRTreeHeader header;
  MakeUsable(header);
  EXPECT_LT(cHeaderValidator::EstimateTreeFootprint(header), cLimits::MAX_TREE_MEMORY / 16);
}

// The heaviest trees a header can ask for: the most items per node, and the widest points the area holds.
TEST(HeaderValidator, TheLargestNodesAndWidestPointsStayWithinTheTreeMemory) {
  // The first space has the smallest points and so the most items in a node. The second has few
  // items but huge ones: 341 coordinates of 512 bits make 21824 bytes a point.
  const struct {
    uint32_t dimension, bits;
  } spaces[] = {{1, 1}, {341, 512}};
  for (const auto& space : spaces) {
    cRTreeHeader header;
    header.CreateSpaceDescriptor(space.dimension, space.bits);
    header.SetNodeItemSize(cRTreeItem::GetSize(&header));
    header.SetLeafNodeItemSize(cRTreeLeafItem::GetSize(&header));
    header.SetNodeSize(131072);
    header.ComputeNodeCapacity();
    // A space whose nodes cannot hold the minimum number of entries is skipped, since the
    // validator would refuse it for its capacity and not for its memory.
    if (header.mInnerItemCapacity < cLimits::MIN_INNER_ITEM_CAPACITY) continue;
    EXPECT_LE(cHeaderValidator::EstimateTreeFootprint(header), cLimits::MAX_TREE_MEMORY)
        << space.dimension << " x " << space.bits;
    EXPECT_TRUE(cHeaderValidator::Validate(header)) << space.dimension << " x " << space.bits;
  }
}

// The counts and indices of a new tree: root 0, first leaf 1.
void MakeStored(cRTreeHeader& header) {
  MakeUsable(header);
  header.mRootIndex = 0;
  // Indices start at 0, so the last one is the number of nodes less one: 1 + 1 - 1 = 1. The
  // refusal rows below rely on this balance.
  header.mLastNodeIndex = 1;
  header.mInnerNodeCount = 1;
  header.mLeafNodeCount = 1;
  header.mInnerItemCount = 0;
  header.mLeafItemCount = 0;
  header.mHeight = 1;
}

const RefusalCase kUnusableStored[] = {
    {"bad magic", "no tree header magic", [](cRTreeHeader& h) { h.mMagic = 0x12340603; }},
    {"no root", "a root index out of range", [](cRTreeHeader& h) { h.mRootIndex = -1; }},
    {"root beyond the last index", "a root index out of range", [](cRTreeHeader& h) { h.mRootIndex = 2; }},
    {"leaf flag on the root", "a root index out of range",
     [](cRTreeHeader& h) { h.mRootIndex = static_cast<int32_t>(0x80000000u); }},
    {"last index behind the node count", "a last node index unlike the node counts",
     [](cRTreeHeader& h) { h.mLeafNodeCount = 2; }},
    {"node count wrapping in 32 bits", "a last node index unlike the node counts",
     [](cRTreeHeader& h) {
       // 0xFFFFFFFF + 3 wraps to 2 in 32 bits, exactly the count that last index 1 asks for, so
       // only a wider sum exposes it.
       h.mInnerNodeCount = 0xFFFFFFFFu;
       h.mLeafNodeCount = 3;
     }},
    {"no inner node", "no inner node",
     [](cRTreeHeader& h) {
       // The total stays at 2 nodes, so the check of the last index passes and the missing kind of
       // node is what gets reported. The row without a leaf does the same.
       h.mInnerNodeCount = 0;
       h.mLeafNodeCount = 2;
     }},
    {"no leaf", "no leaf node",
     [](cRTreeHeader& h) {
       h.mInnerNodeCount = 2;
       h.mLeafNodeCount = 0;
     }},
    {"height 0", "a height outside 1 to 63", [](cRTreeHeader& h) { h.mHeight = 0; }},
    {"height 64", "a height outside 1 to 63", [](cRTreeHeader& h) { h.mHeight = 64; }},
};

TEST(HeaderValidator, StoredTreeNeedsConsistentIndicesCountsAndHeight) {
  cRTreeHeader good;
  MakeStored(good);
  EXPECT_TRUE(cHeaderValidator::ValidateStored(good));
  // The highest value allowed; the table holds 64, the first one above it.
  good.mHeight = 63;
  EXPECT_TRUE(cHeaderValidator::ValidateStored(good)) << "height 63";
  for (const auto& c : kUnusableStored) {
    cRTreeHeader header;
    MakeStored(header);
    c.change(header);
    EXPECT_FALSE(cHeaderValidator::ValidateStored(header)) << c.what;
    // `FindStoredProblem` has to name the reason for the same header that `ValidateStored` has
    // just refused.
    const char* problem = cHeaderValidator::FindStoredProblem(header);
    EXPECT_STREQ(problem != nullptr ? problem : "none", c.reason) << c.what;
  }
}

std::vector<uint8_t> RecordOf(cRTreeHeader& header) {
  cCharStream stream;
  header.Write(&stream);
  // Copies the bytes, because the stream and its buffer end with this function.
  return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetLength());
}

TEST(HeaderValidator, RecordNeedsItsMagicAndChecksum) {
  cRTreeHeader header;
  MakeStored(header);
  std::vector<uint8_t> record = RecordOf(header);
  EXPECT_TRUE(cHeaderValidator::ValidateRecord(record.data()));

  record[0] = 0x55;  // a reserved byte: still covered by the checksum
  EXPECT_FALSE(cHeaderValidator::ValidateRecord(record.data()));
  EXPECT_STREQ(cHeaderValidator::FindRecordProblem(record.data()), "checksum mismatch");
  // The checksum covers the first 256 bytes and follows them with its low byte first: 0x1234 is
  // stored as 0x34, 0x12.
  const uint16_t checksum = Crc16Kermit(record.data(), 256, 0);
  record[256] = static_cast<uint8_t>(checksum);
  record[257] = static_cast<uint8_t>(checksum >> 8);
  // The changed byte is still there and only the checksum is new, so the refusal above came from
  // the checksum alone.
  EXPECT_TRUE(cHeaderValidator::ValidateRecord(record.data())) << "reserved bytes need not be zero";

  header.mMagic = 0x02063412;
  record = RecordOf(header);  // a correct checksum over a wrong magic
  EXPECT_FALSE(cHeaderValidator::ValidateRecord(record.data()));
  EXPECT_STREQ(cHeaderValidator::FindRecordProblem(record.data()), "no tree header magic");
}

TEST(HeaderValidator, CacheNeedsSlotsWithinItsMemoryLimit) {
  cRTreeHeader header;
  MakeUsable(header);
  // The arguments are rows and slots per row. With -1 the slots are worked out from the rows: 20
  // rows give at least one each, 2 rows give none.
  EXPECT_TRUE(cHeaderValidator::ValidateCache(header, 20, -1));
  EXPECT_TRUE(cHeaderValidator::ValidateCache(header, 1, 1));
  EXPECT_FALSE(cHeaderValidator::ValidateCache(header, 2, -1)) << "no slot per row";
  EXPECT_FALSE(cHeaderValidator::ValidateCache(header, 0, 4)) << "no row";
  EXPECT_FALSE(cHeaderValidator::ValidateCache(header, 1u << 20, 64)) << "2^26 slots";
  // The slot count alone is close to 2^63, so multiplying it by a node size leaves 64 bits; the
  // limit has to hold without trusting that product.
  EXPECT_FALSE(cHeaderValidator::ValidateCache(header, 0xFFFFFFFFu, 0x7FFFFFFF)) << "a product beyond 64 bits";
}

}  // namespace
