/*
 * Tests how a tree is created, opened, flushed and closed, and what is left in its file when one
 * of these steps fails. A small tree class gives access to the cache and the pool, so nodes can be
 * planted without using inserts. The tests then compare header fields with the stored bytes, or
 * open the file through a second tree. Damaged headers, damaged nodes and injected write or sync
 * faults check that a refused or failed step leaves the committed content as it was. The error
 * codes expected are 1 for a header that is refused, 2 for a file that cannot be opened or
 * committed, and 3 for an unusable cache geometry.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "TreeTestSupport.h"
#include "tree/cCommonRTree.h"
#include "node/cObjTreeNode.h"
#include "tree/cRTree.h"
#include "common/cCrc16.h"
#include "platform/cFaultInjector.h"
#include "platform/cPlatformFile.h"

namespace {

// The lifecycle with its cache and pool in reach, so that nodes can be put in the cache before any
// algorithm exists.
class cTestTree : public cCommonRTree<cRTreeItem, cRTreeLeafItem, tInnerNode, cRTreeLeafNode> {
 public:
  explicit cTestTree(const cRTreeHeader& header) : cCommonRTree(header) {}
  // The lifecycle tests ask no queries, so there is nothing to prepare.
  void PrepareQuery(const cTuple&, const cTuple&) override {}
  cTreeCache& Cache() { return mCache; }
  cTreePool& Pool() { return *mTreePool; }

  // Makes node `index` a new inner node with one entry at (tag, tag) and hands it to the cache.
  bool AddInnerNode(uint32_t index, uint32_t tag) {
    tInnerNode& node = *mTreePool->GetNode(0, 1);
    node.mIndex = static_cast<int32_t>(index);
    node.mItemCount = 1;
    // Both corners get the same values, which makes the entry's box a single point. Only
    // dimensions 0 and 1 are set, so the space must have at least two.
    for (cTuple* corner : {&node.mItemStorage[0].GetTuple(), &node.mItemStorage[0].GetSecondTuple()}) {
      corner->GetValue(0).SetInt(tag);
      corner->GetValue(1).SetInt(tag);
    }
    // Leaf 1 exists in each new tree, so the entry leads to a node that is really there.
    node.mLinks[0] = 1 | LEAF_FLAG;
    // The counts have to agree with the last index. For index 2 there are 2 inner nodes (0 and 2)
    // and 1 leaf, 3 nodes in all, which is the last index plus 1. Calling this with an index that
    // skips one would break that.
    mTreeHeader->mLastNodeIndex = static_cast<int32_t>(index);
    mTreeHeader->mInnerNodeCount = index;  // the leaf 1 and the inner nodes 0, 2 .. index
    // The node may stay in the cache until a flush or a close, so the file need not show it yet.
    return mCache.WriteNode(node);
  }
  // The file's bytes through the tree's own stream: the tree holds the file exclusively, and on Windows
  // nobody else may open it meanwhile.
  std::vector<uint8_t> HeldFileBytes() {
    // Shows what has been written so far, not what the cache still holds. Reading moves the
    // stream's position to the end of the file.
    std::vector<uint8_t> bytes(static_cast<size_t>(mStream->GetSize()));
    EXPECT_TRUE(mStream->Seek(0) && mStream->Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
  }
  // The tag of inner node `index` as read through the cache; 0 when the read fails.
  uint32_t TagOf(uint32_t index) {
    // A node without items gives 0 as well, so a test that wants to recognise its node needs a tag
    // other than 0.
    tInnerNode& node = *mTreePool->GetNode(1, 0);
    if (!mCache.ReadNode(index, node) || node.mItemCount == 0) return 0;
    return node.mItems[0]->GetTuple().GetValue(0).GetWord(0);
  }
};

// Writes the lowest byte first: 0x12340603 becomes 03 06 34 12.
void SetWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A changed header record gets the checksum of its new bytes, so that the change itself is what is checked.
void Rechecksum(std::vector<uint8_t>& bytes) {
  // The checksum covers bytes 0 to 255 and is stored in the two bytes after them, low byte first.
  // The space description from byte 260 on lies outside it, so changes there need no new checksum.
  const uint16_t checksum = Crc16Kermit(bytes.data(), 256, 0);
  bytes[256] = static_cast<uint8_t>(checksum);
  bytes[257] = static_cast<uint8_t>(checksum >> 8);
}

class TreeLifecycleTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    MakeUsable(mHeader);
    mTree.reset(new cTestTree(mHeader));
  }
  void TearDown() override {
    // A test that ended early may have left a fault armed, which would then strike while the tree
    // closes or in the next test.
    cFaultInjector::Disarm();
    // The tree may still hold a file open, so it goes before the base class finishes.
    mTree.reset();
    TempDirTest::TearDown();
  }
  // A closed file holding a new tree.
  void CreateFile(const char* name) {
    // A tree of its own is used and closed, so the file is free for mTree or for direct changes
    // afterwards.
    cTestTree tree(mHeader);
    ASSERT_TRUE(tree.Create(name, 20, -1));
    ASSERT_TRUE(tree.Close());
  }
  uint64_t NodeOffset(uint32_t index) const { return mHeader.mHeaderSize + uint64_t(index) * mHeader.mNodeSize; }

  cRTreeHeader mHeader;
  std::unique_ptr<cTestTree> mTree;
};

TEST_F(TreeLifecycleTest, CreateCommitsAnEmptyTree) {
  // A new tree already has two nodes: 0, an inner root without entries, and 1, an empty leaf.
  // Hence one node of each kind and a last index of 1. No link leads from the root to the leaf
  // yet.
  ASSERT_TRUE(mTree->Create("tree", 20, -1));
  EXPECT_EQ(mTree->GetErrorCode(), 0);
  const cRTreeHeader& header = *mTree->GetHeader();
  EXPECT_EQ(header.mHeight, 1);
  EXPECT_EQ(header.mInnerNodeCount, 1u);
  EXPECT_EQ(header.mLeafNodeCount, 1u);
  EXPECT_EQ(header.mLastNodeIndex, 1);
  EXPECT_EQ(header.mRootIndex, 0);
  EXPECT_EQ(header.mInnerItemCount + header.mLeafItemCount, 0u);

  // On disk at once, before any flush: the header area and both nodes.
  const std::vector<uint8_t> file = mTree->HeldFileBytes();
  ASSERT_EQ(file.size(), NodeOffset(2));
  EXPECT_EQ(WordAt(file, 252), cTreeHeader::MAGIC);
  EXPECT_TRUE(cTreeHeader::HasValidChecksum(file.data()));
  EXPECT_EQ(WordAt(file, 140), 1u) << "last node index";
  EXPECT_EQ(WordAt(file, 176), 0u) << "root index";
  EXPECT_EQ(WordAt(file, 144), 1u) << "height";
  EXPECT_EQ(WordAt(file, 260), 2u) << "dimension";
  EXPECT_EQ(WordAt(file, 272), 0u) << "padding of the header area";
  EXPECT_EQ(WordAt(file, NodeOffset(0)), 0u) << "an inner root without items";
  EXPECT_EQ(WordAt(file, NodeOffset(1)), LEAF_FLAG) << "an empty leaf";
  EXPECT_EQ(WordAt(file, NodeOffset(1) + 4), 0xFFFFFFFFu) << "the leaf's extra link";

  ASSERT_TRUE(mTree->Flush());
  // With nothing changed since Create, a flush and then a close must leave identical bytes.
  EXPECT_EQ(mTree->HeldFileBytes(), file);
  ASSERT_TRUE(mTree->Close());
  EXPECT_EQ(FileBytes("tree"), file);
}

TEST_F(TreeLifecycleTest, NodesAndCountsSurviveCloseAndOpen) {
  ASSERT_TRUE(mTree->Create("tree", 4, 1));
  ASSERT_TRUE(mTree->AddInnerNode(2, 42));
  ASSERT_TRUE(mTree->Close());
  // Close alone has written the planted node: the file has grown from two node records to three.
  EXPECT_EQ(FileBytes("tree").size(), NodeOffset(3));

  // A second tree object starts with nothing in its cache, so the tag it finds must come from the
  // file.
  cTestTree reader(mHeader);
  ASSERT_TRUE(reader.Open("tree", false, 4, 1));
  EXPECT_FALSE(reader.IsReadOnly());
  EXPECT_EQ(reader.GetHeader()->mLastNodeIndex, 2);
  EXPECT_EQ(reader.GetHeader()->mInnerNodeCount, 2u);
  EXPECT_EQ(reader.TagOf(2), 42u);
  // Just the read made by TagOf is counted; opening the file adds none of its own.
  EXPECT_EQ(reader.GetCacheStatistics().mNodeReads[0].GetValue(), 1u) << "statistics start at the open";
}

TEST_F(TreeLifecycleTest, FlushWritesNodesAndHeader) {
  ASSERT_TRUE(mTree->Create("tree", 4, 1));
  ASSERT_TRUE(mTree->AddInnerNode(2, 42));
  ASSERT_TRUE(mTree->Flush());
  const std::vector<uint8_t> file = mTree->HeldFileBytes();
  ASSERT_EQ(file.size(), NodeOffset(3));
  EXPECT_EQ(WordAt(file, 140), 2u) << "last node index";
  // The word after the count word is the first coordinate of the first entry, where the tag was
  // put.
  EXPECT_EQ(WordAt(file, NodeOffset(2) + 4), 42u);
  EXPECT_TRUE(mTree->HasFile());
}

TEST_F(TreeLifecycleTest, OpenAdoptsTheStoredSpaceAndResizesThePools) {
  // The sizes build on one another: item sizes are computed from the space description, and the
  // node size from the item sizes. So the calls must stay in this order.
  cRTreeHeader wide;
  wide.CreateSpaceDescriptor(3, 16);
  wide.SetNodeItemSize(cRTreeItem::GetSize(&wide));
  wide.SetLeafNodeItemSize(cRTreeLeafItem::GetSize(&wide));
  wide.ComputeNodeSize();
  {
    // The writer is not closed by hand; leaving the block destroys it, which must release the file
    // for the open below.
    cTestTree writer(wide);
    ASSERT_TRUE(writer.Create("wide", 20, -1));
  }
  ASSERT_TRUE(mTree->Open("wide", false, 20, -1));
  EXPECT_EQ(mTree->GetHeader()->GetSpaceDescriptor()->GetDimension(), 3u);
  EXPECT_EQ(mTree->GetHeader()->mNodeSize, wide.mNodeSize);
  EXPECT_EQ(mTree->Pool().GetLeafItem(0, 0)->GetTuple().GetDimension(), 3u);
  // Compares addresses, not contents. Pooled items have to refer to the description the tree has
  // now, not to the two-dimensional one it was built with, which the open has replaced.
  EXPECT_EQ(mTree->Pool().GetNode(0, 0)->mItemStorage[0].GetTuple().GetSpaceDescriptor(),
            mTree->GetHeader()->GetSpaceDescriptor());
}

TEST_F(TreeLifecycleTest, ReadOnlyTreeLeavesTheFileByteForByte) {
  CreateFile("tree");
  const std::vector<uint8_t> before = FileBytes("tree");
  ASSERT_TRUE(mTree->Open("tree", true, 20, -1));
  EXPECT_TRUE(mTree->IsReadOnly());
  EXPECT_EQ(mTree->TagOf(0), 0u);
  // The cache refuses the write itself, so nothing is waiting to be written when Flush and Close
  // report success.
  EXPECT_FALSE(mTree->Cache().WriteNode(*mTree->Pool().GetNode(1, 0)));
  EXPECT_TRUE(mTree->Flush());
  EXPECT_TRUE(mTree->Close());
  EXPECT_EQ(FileBytes("tree"), before);
}

// One writer shuts out a second writer, a reader and a new Create alike, until it closes.
TEST_F(TreeLifecycleTest, FileOpenForWritingCannotBeOpenedASecondTime) {
  ASSERT_TRUE(mTree->Create("tree", 20, -1));
  cTestTree other(mHeader);
  EXPECT_FALSE(other.Open("tree", false, 20, -1));
  EXPECT_EQ(other.GetErrorCode(), 2);
  const std::string printed = CaptureStdout([&] { EXPECT_FALSE(other.Open("tree", true, 20, -1)); });
  // True only when the printed text begins with this prefix.
  EXPECT_EQ(printed.rfind("error ", 0), 0u);
  // The holder's content would be lost if Create emptied the file before finding out that it is in
  // use.
  EXPECT_FALSE(other.Create("tree", 20, -1)) << "creating would truncate the held file";
  ASSERT_TRUE(mTree->Close());
  EXPECT_TRUE(other.Open("tree", false, 20, -1));
}

TEST_F(TreeLifecycleTest, MissingFileIsNotCreatedByOpen) {
  EXPECT_FALSE(mTree->Open("missing", false, 20, -1));
  EXPECT_EQ(mTree->GetErrorCode(), 2);
  // An open for writing must not leave an empty file behind under the missing name.
  EXPECT_FALSE(cPlatformFile::Exists("missing"));
  std::string printed = CaptureStdout([&] { EXPECT_FALSE(mTree->Open("missing", true, 20, -1)); });
  EXPECT_EQ(printed, "error 2\n");
  EXPECT_EQ(mTree->GetErrorCode(), 2);
  EXPECT_FALSE(mTree->HasFile());
}

// Damage to a stored header area; each file is refused and left as it was.
struct StoredDamage {
  const char* what;
  // Changes the bytes of a whole valid file in place, and may also shorten them.
  std::function<void(std::vector<uint8_t>&)> damage;
};
const StoredDamage kStoredDamage[] = {
    {"bad magic",
     [](std::vector<uint8_t>& b) {
       // Without the new checksum the file would be refused for that instead, and the magic would
       // go untested. The same holds for the other changes within the first 256 bytes.
       SetWord(b, 252, 0x12340603);
       Rechecksum(b);
     }},
    {"bad checksum", [](std::vector<uint8_t>& b) { b[10] ^= 0x01; }},
    {"root beyond the last index",
     [](std::vector<uint8_t>& b) {
       // The smallest root index that is out of range: with a last index of 2 the root becomes 3.
       SetWord(b, 176, WordAt(b, 140) + 1);
       Rechecksum(b);
     }},
    {"height 0",
     [](std::vector<uint8_t>& b) {
       SetWord(b, 144, 0);
       Rechecksum(b);
     }},
    {"node count beyond the last index",
     [](std::vector<uint8_t>& b) {
       // Five nodes of one kind cannot fit into a file whose last index is at most 2.
       SetWord(b, 160, 5);
       Rechecksum(b);
     }},
    {"header area beyond 131072",
     [](std::vector<uint8_t>& b) {
       // The first multiple of 4 above the limit of 131072.
       SetWord(b, 248, 131076);
       Rechecksum(b);
     }},
    {"header area shorter than its records",
     [](std::vector<uint8_t>& b) {
       // Less than the checksummed 256 bytes alone, so the node area would begin inside the header
       // record.
       SetWord(b, 248, 100);
       Rechecksum(b);
     }},
    {"header area longer than the file",
     [](std::vector<uint8_t>& b) {
       // A size within the limit, but more than this small file has, so only a comparison with the
       // real file length finds it.
       SetWord(b, 248, 8192);
       Rechecksum(b);
     }},
    {"truncated header area", [](std::vector<uint8_t>& b) { b.resize(1000); }},
    {"truncated header record", [](std::vector<uint8_t>& b) { b.resize(200); }},
    {"empty file", [](std::vector<uint8_t>& b) { b.clear(); }},
    {"inner item size too small",
     [](std::vector<uint8_t>& b) {
       // One byte less than the 16 that a box of two corners with two 32-bit coordinates takes.
       SetWord(b, 220, 15);
       Rechecksum(b);
     }},
    {"node size beyond 131072",
     [](std::vector<uint8_t>& b) {
       SetWord(b, 148, 131076);
       Rechecksum(b);
     }},
    {"dimension beyond the header area", [](std::vector<uint8_t>& b) { SetWord(b, 260, 500); }},
    {"bit size 0", [](std::vector<uint8_t>& b) { SetWord(b, 268, 0); }},
};

TEST_F(TreeLifecycleTest, DamagedHeaderIsRefusedAndTheTreeStaysUsable) {
  CreateFile("good");
  ASSERT_TRUE(mTree->Open("good", false, 20, -1));
  // Left unflushed on purpose: the first attempt to open "bad" has to write this node back to
  // "good" before it lets that file go.
  ASSERT_TRUE(mTree->AddInnerNode(2, 7));
  const uint32_t nodeSize = mTree->GetHeader()->mNodeSize;
  for (const auto& c : kStoredDamage) {
    std::vector<uint8_t> bytes = mTree->HeldFileBytes();
    c.damage(bytes);
    WriteFileBytes("bad", bytes);
    for (bool readOnly : {false, true}) {
      // The capture only keeps the printed error out of the test output; the text is not checked.
      CaptureStdout([&] { EXPECT_FALSE(mTree->Open("bad", readOnly, 20, -1)) << c.what; });
      EXPECT_EQ(mTree->GetErrorCode(), 1) << c.what;
      EXPECT_FALSE(mTree->HasFile()) << c.what;
      // The stored header must be judged before it replaces the tree's own, so a refused file
      // leaves the previous node size and dimension in force.
      EXPECT_EQ(mTree->GetHeader()->mNodeSize, nodeSize) << c.what << ": the header it had";
      EXPECT_EQ(mTree->GetHeader()->GetSpaceDescriptor()->GetDimension(), 2u) << c.what;
      // Nothing is attached after a refused open, so there is nothing to close, and that counts as
      // success.
      EXPECT_TRUE(mTree->Close()) << c.what;
      EXPECT_EQ(FileBytes("bad"), bytes) << c.what << ": the file is left as it was";
    }
    // Shows that the refusal has done no harm to the tree object, and gives the next case a sound
    // file to copy from.
    ASSERT_TRUE(mTree->Open("good", false, 20, -1)) << c.what;
    EXPECT_EQ(mTree->TagOf(2), 7u) << c.what << ": the first open wrote the node back";
  }
  ASSERT_TRUE(mTree->Create("new", 20, -1));
  // Node 2 belonged to the earlier file; its index must not carry over into the new one.
  EXPECT_EQ(mTree->GetHeader()->mLastNodeIndex, 1) << "a new tree after a file with three nodes";
}

TEST_F(TreeLifecycleTest, DamagedNodeRecordGivesAnEmptyNodeAndStopsWrites) {
  CreateFile("tree");
  std::vector<uint8_t> bytes = FileBytes("tree");
  SetWord(bytes, NodeOffset(0), 31);  // the root claims more entries than it holds
  WriteFileBytes("tree", bytes);
  // The header is intact, so the open succeeds. The damage comes to light only when node 0 is
  // read.
  ASSERT_TRUE(mTree->Open("tree", false, 20, -1));
  tInnerNode& node = *mTree->Pool().GetNode(1, 0);
  // A failed read hands back a node with no items, so a caller that ignores the result finds
  // nothing to walk. It also marks the tree as damaged, and from then on writing, flushing and
  // closing report failure.
  EXPECT_FALSE(mTree->Cache().ReadNode(0, node));
  EXPECT_EQ(node.mItemCount, 0u);
  EXPECT_TRUE(mTree->IsDamaged());
  EXPECT_FALSE(mTree->AddInnerNode(2, 9));
  EXPECT_FALSE(mTree->Flush());
  EXPECT_FALSE(mTree->Close());
  EXPECT_FALSE(mTree->HasFile()) << "a damaged tree still detaches";
  // The root record keeps its wrong count: the tree neither repairs it nor writes over it.
  EXPECT_EQ(FileBytes("tree"), bytes);
}

TEST_F(TreeLifecycleTest, FailedWriteOrSyncDamagesTheTree) {
  for (cFaultInjector::eFault fault : {cFaultInjector::FAIL_WRITE, cFaultInjector::FAIL_SYNC}) {
    ASSERT_TRUE(mTree->Create("tree", 20, -1));
    ASSERT_TRUE(mTree->AddInnerNode(2, 9));
    // With 0 as its second argument the fault strikes the first matching operation; the header
    // test below passes 1 to let one write through.
    cFaultInjector::Arm(fault, 0, 0);
    EXPECT_FALSE(mTree->Flush()) << fault;
    cFaultInjector::Disarm();
    EXPECT_TRUE(mTree->IsDamaged()) << fault;
    // The fault is gone by now, so this failure comes from the tree's own state. A flush that
    // failed once is not simply tried again.
    EXPECT_FALSE(mTree->Flush()) << fault << ": stays damaged";
    EXPECT_FALSE(mTree->Close()) << fault;
    cTestTree reader(mHeader);
    ASSERT_TRUE(reader.Open("tree", true, 20, -1)) << fault << ": the committed tree is intact";
    // The stored header still ends at node 1. A record written for node 2 would lie beyond that
    // and not belong to the tree.
    EXPECT_EQ(reader.GetHeader()->mLastNodeIndex, 1) << fault;
  }
}

TEST_F(TreeLifecycleTest, FailedHeaderWriteAfterTheNodesDamagesTheTree) {
  ASSERT_TRUE(mTree->Create("tree", 20, -1));
  ASSERT_TRUE(mTree->AddInnerNode(2, 9));
  // Relies on the nodes being written before the header. In the opposite order a failure in
  // between would leave a header that counts a node the file does not have.
  cFaultInjector::Arm(cFaultInjector::FAIL_WRITE, 1, 0);  // the node gets through, the header does not
  EXPECT_FALSE(mTree->Flush());
  cFaultInjector::Disarm();
  EXPECT_FALSE(mTree->Close());
  cTestTree reader(mHeader);
  ASSERT_TRUE(reader.Open("tree", true, 20, -1));
  EXPECT_EQ(reader.GetHeader()->mLastNodeIndex, 1) << "the stored header still describes the committed tree";
}

TEST_F(TreeLifecycleTest, FailedCreateCommitDetachesTheFile) {
  cFaultInjector::Arm(cFaultInjector::FAIL_SYNC, 0, 0);
  EXPECT_FALSE(mTree->Create("tree", 20, -1));
  cFaultInjector::Disarm();
  EXPECT_EQ(mTree->GetErrorCode(), 2);
  EXPECT_FALSE(mTree->HasFile());
  // The failed attempt must have released the file, or the same name could not be created again.
  EXPECT_TRUE(mTree->Create("tree", 20, -1));
}

// Having no file is a normal state, both before the first Create and after a Close, so neither
// call treats it as an error.
TEST_F(TreeLifecycleTest, CloseTwiceAndFlushWithoutAFileDoNothing) {
  EXPECT_TRUE(mTree->Flush());
  EXPECT_TRUE(mTree->Close());
  ASSERT_TRUE(mTree->Create("tree", 20, -1));
  EXPECT_TRUE(mTree->Close());
  EXPECT_TRUE(mTree->Close());
  EXPECT_TRUE(mTree->Flush());
}

TEST_F(TreeLifecycleTest, CreateWritesBackAndClosesTheAttachedFileAndStartsAnew) {
  ASSERT_TRUE(mTree->Create("first", 4, 1));
  ASSERT_TRUE(mTree->AddInnerNode(2, 42));
  // Nothing flushes or closes "first" by hand. Create must do both before it starts the new file,
  // and the reader below checks the node and the counts that were saved.
  ASSERT_TRUE(mTree->Create("second", 4, 1));
  EXPECT_EQ(mTree->GetHeader()->mLastNodeIndex, 1);
  EXPECT_EQ(mTree->GetHeader()->mInnerNodeCount, 1u);
  EXPECT_EQ(mTree->GetHeader()->mRootIndex, 0);

  cTestTree reader(mHeader);
  ASSERT_TRUE(reader.Open("first", false, 4, 1)) << "no longer held";
  EXPECT_EQ(reader.GetHeader()->mLastNodeIndex, 2);
  EXPECT_EQ(reader.TagOf(2), 42u);
}

TEST_F(TreeLifecycleTest, UnusableCacheGeometryIsRefusedBeforeAnyFileIsTouched) {
  // The geometry is checked before the file is touched, so a refused Create leaves no file and a
  // refused Open leaves the existing one unchanged.
  EXPECT_FALSE(mTree->Create("tree", 2, -1));
  EXPECT_EQ(mTree->GetErrorCode(), 3);
  EXPECT_FALSE(mTree->Create("tree", 1u << 20, 64)) << "a cache beyond its memory limit";
  EXPECT_FALSE(cPlatformFile::Exists("tree"));

  CreateFile("tree");
  const std::vector<uint8_t> before = FileBytes("tree");
  EXPECT_FALSE(mTree->Open("tree", false, 0, 4));
  EXPECT_EQ(mTree->GetErrorCode(), 3);
  EXPECT_FALSE(mTree->Open("tree", false, 1u << 20, 64));
  EXPECT_TRUE(mTree->Close());
  EXPECT_EQ(FileBytes("tree"), before);
}

TEST_F(TreeLifecycleTest, CreateInAMissingDirectoryFailsAndLeavesTheTreeUsable) {
  EXPECT_FALSE(mTree->Create("no/such/dir/tree", 20, -1));
  EXPECT_EQ(mTree->GetErrorCode(), 2);
  EXPECT_FALSE(mTree->HasFile());
  EXPECT_TRUE(mTree->Create("tree", 20, -1));
}

TEST(TreeBuild, UnusableHeaderGivesNoTree) {
  cRTreeHeader header;
  // The space alone is not enough: Build returns null for the missing sizes, and the caller has to
  // check for that.
  header.CreateSpaceDescriptor(2, 32);  // item and node sizes never set
  EXPECT_EQ(cRTree::Build(header), nullptr);
}

TEST(TreeBuild, TreeTakesACopyOfTheHeaderWithoutCountsOrRoot) {
  cRTreeHeader header;
  MakeUsable(header);
  std::unique_ptr<cRTree> tree(cRTree::Build(header));
  ASSERT_NE(tree, nullptr);
  const cRTreeHeader& own = *tree->GetHeader();
  EXPECT_NE(&own, &header);
  // The space description is copied too, not shared, so the tree does not depend on how long the
  // caller's header lives.
  EXPECT_NE(own.GetSpaceDescriptor(), header.GetSpaceDescriptor());
  // -1 stands for no root and no last node, so the node count is 0 until a file is created or
  // opened.
  EXPECT_EQ(own.mRootIndex, -1);
  EXPECT_EQ(own.mLastNodeIndex, -1);
  EXPECT_EQ(own.mHeight, 0);
  EXPECT_EQ(own.GetNodeCount(), 0u);
  EXPECT_EQ(own.mTreePool != nullptr && own.mValuePool != nullptr && own.mQueryStatistics != nullptr, true);
  EXPECT_EQ(tree->GetQueryStatistics()->GetCounterCount(), 9u);
  EXPECT_EQ(tree->GetQueryResult().GetCapacity(), 15000u);
  EXPECT_FALSE(tree->HasFile());
}

TEST_F(TreeLifecycleTest, PrintInfoReportsTheCacheGeometry) {
  std::unique_ptr<cRTree> tree(cRTree::Build(mHeader));
  ASSERT_TRUE(tree->Create("tree", 20, -1));
  int last = 0;
  const std::string report = CaptureStdout([&] { last = tree->PrintInfo(); });
  EXPECT_EQ(last, 80);
  EXPECT_NE(report.find("Height:                1\n"), std::string::npos) << report;
  // The second argument of Create was -1, which leaves that part of the geometry to the tree. It
  // settles on 2, giving 20 x 2 = 40 nodes.
  EXPECT_NE(report.find("Cache size [node]:     40 (H=20,N=2)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Dimension:             2\t Domains cardinality:  32\n"), std::string::npos) << report;
}

}  // namespace
