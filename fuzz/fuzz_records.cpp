// Decodes arbitrary bytes as inner and leaf node records of several header geometries and as a header
// record with its extension. A decoder may refuse the bytes, never read past them; what it accepts must
// survive a write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "validate/cHeaderValidator.h"
#include "header/cRTreeHeader.h"
#include "node/cRTreeItem.h"
#include "node/cRTreeLeafNode.h"
#include "node/cRTreeNode.h"
#include "common/cTuple.h"
#include "stream/cCharStream.h"

namespace {

// The corpus spaces as a host sizes them, then one with the figures a host cannot set: extra items and
// links, an inner fanout surplus and leaves that carry links.
std::unique_ptr<cRTreeHeader> NewHeader(size_t geometry) {
  const std::vector<cFuzzSpace>& spaces = FuzzSpaces();
  if (geometry < spaces.size()) {
    const cFuzzSpace& space = spaces[geometry];
    return std::unique_ptr<cRTreeHeader>(
        reinterpret_cast<cRTreeHeader*>(NewHostHeader(space.mBitSizes, space.mNodeSize)));
  }
  std::unique_ptr<cRTreeHeader> header(reinterpret_cast<cRTreeHeader*>(NewHostHeader({64}, 0)));
  header->mInnerExtraItemCount = 1;
  header->mInnerExtraLinkCount = 2;
  header->mInnerFanoutCapacity = header->mInnerItemCapacity + 1;
  header->mLeafFanoutCapacity = 1;
  header->mLeafFanoutSurplus = 0;
  header->ComputeNodeSize();
  return header;
}

size_t GeometryCount() { return FuzzSpaces().size() + 1; }

// The node objects of one geometry, sized once: the fuzzer's iterations only decode.
template <class TNode>
struct cNodes {
  TNode mNode, mReread, mCopy;
  cNodes(const cRTreeHeader* header, bool isLeaf) {
    for (TNode* node : {&mNode, &mReread, &mCopy}) node->Init(header, isLeaf);
  }
};

struct cGeometryObjects {
  std::unique_ptr<cRTreeHeader> mHeader;
  cNodes<tInnerNode> mInner;
  cNodes<cRTreeLeafNode> mLeaf;
  explicit cGeometryObjects(std::unique_ptr<cRTreeHeader> header)
      : mHeader(std::move(header)), mInner(mHeader.get(), false), mLeaf(mHeader.get(), true) {}
};

cGeometryObjects& ObjectsOf(size_t geometry) {
  static std::vector<std::unique_ptr<cGeometryObjects>> objects;
  if (objects.empty()) {
    for (size_t g = 0; g < GeometryCount(); g++) objects.emplace_back(new cGeometryObjects(NewHeader(g)));
  }
  return *objects[geometry];
}

void Require(bool condition) {
  if (!condition) std::abort();
}

void Load(cCharStream& stream, const uint8_t* data, size_t size) {
  stream.SetPosition(0);
  if (size != 0) stream.Write(data, static_cast<uint32_t>(size));
  stream.SetPosition(0);
}

bool SameBytes(cCharStream& a, cCharStream& b) {
  return a.GetLength() == b.GetLength() && std::memcmp(a.GetBuffer(), b.GetBuffer(), a.GetLength()) == 0;
}

// The bounding box of every item of an accepted node, as insertion and the splits take it.
void TakeMbr(const tInnerNode& node, const cSpaceDescriptor* space) {
  cTuple low(space), high(space);
  if (node.mItemCount != 0) node.GetMbr(0, node.mItemCount - 1, low, high);
}

void TakeMbr(const cRTreeLeafNode& node, const cSpaceDescriptor* space) {
  cTuple low(space), high(space);
  if (node.mItemCount != 0) node.GetMbr(low, high);
}

template <class TNode>
void DecodeNode(cNodes<TNode>& nodes, const cSpaceDescriptor* space, const uint8_t* data, size_t size) {
  static cCharStream input, first, second;
  Load(input, data, size);
  if (!nodes.mNode.Read(&input)) {
    Require(nodes.mNode.mItemCount == 0);
    return;
  }
  Require(nodes.mNode.mItemCount <= nodes.mNode.GetItemCapacity());
  TakeMbr(nodes.mNode, space);

  first.SetPosition(0);
  Require(nodes.mNode.Write(&first));
  first.SetPosition(0);
  Require(nodes.mReread.Read(&first));
  second.SetPosition(0);
  Require(nodes.mReread.Write(&second));
  Require(SameBytes(first, second));

  nodes.mCopy = nodes.mNode;
  second.SetPosition(0);
  Require(nodes.mCopy.Write(&second));
  Require(SameBytes(first, second));
}

// A full node's record fits the node size, which fits the node stream.
template <class TNode>
bool WritesWithinTheNodeSize(const TNode& node, const cRTreeHeader& header) {
  static cCharStream output;
  output.SetPosition(0);
  return node.Write(&output) && output.GetLength() <= header.mNodeSize;
}

void DecodeHeader(const uint8_t* data, size_t size) {
  static cCharStream input, first, second;
  cRTreeHeader header(0), reread(0);
  Load(input, data, size);
  if (!header.Read(&input) || !header.ReadExtension(&input)) return;

  first.SetPosition(0);
  Require(header.Write(&first) && header.WriteExtension(&first));
  first.SetPosition(0);
  Require(reread.Read(&first) && reread.ReadExtension(&first));
  second.SetPosition(0);
  Require(reread.Write(&second) && reread.WriteExtension(&second));
  Require(SameBytes(first, second));

  // A header that passes the checks sizes node objects and records within the library's limits.
  if (size >= cTreeHeader::RECORD_SIZE) cHeaderValidator::ValidateRecord(data);
  cHeaderValidator::ValidateStored(header);
  if (!cHeaderValidator::Validate(header)) return;
  tInnerNode inner;
  cRTreeLeafNode leaf;
  inner.Init(&header, false);
  leaf.Init(&header, true);
  inner.mItemCount = inner.GetItemCapacity();
  leaf.mItemCount = leaf.GetItemCapacity();
  Require(WritesWithinTheNodeSize(inner, header));
  Require(WritesWithinTheNodeSize(leaf, header));
}

}  // namespace

// The first byte picks the geometry; the rest is decoded as each kind of record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > cCharStream::CAPACITY) return 0;
  cGeometryObjects& objects = ObjectsOf(data[0] % GeometryCount());
  const cSpaceDescriptor* space = objects.mHeader->GetSpaceDescriptor();
  DecodeNode(objects.mInner, space, data + 1, size - 1);
  DecodeNode(objects.mLeaf, space, data + 1, size - 1);
  DecodeHeader(data + 1, size - 1);
  return 0;
}
