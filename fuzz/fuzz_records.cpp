// Decodes arbitrary bytes as inner and leaf node records of several header geometries and as a header
// record with its extension. A decoder may refuse the bytes, never read past them; what it accepts must
// survive a write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "cRTreeHeader.h"
#include "cRTreeItem.h"
#include "cRTreeLeafNode.h"
#include "cRTreeNode.h"
#include "common/cTuple.h"
#include "stream/cCharStream.h"

namespace {

using cInnerNode = cRTreeNode<cRTreeItem>;

struct cGeometry {
  std::vector<int32_t> mBitSizes;
  uint32_t mNodeSize;  // 0: sized from the default inner capacity
  uint32_t mInnerExtraItems;
  uint32_t mInnerExtraLinks;
  uint32_t mInnerFanoutSurplus;
  uint32_t mLeafFanoutCapacity;  // 0: leaves carry no links
};

const cGeometry kGeometries[] = {
    {{32, 32}, 0, 0, 0, 0, 0},             // the host's usual two 32-bit dimensions
    {{12, 40, 1}, 256, 0, 0, 0, 0},        // mixed widths, coordinates that do not fill their bytes
    {{64}, 0, 1, 2, 1, 1},                 // extra items and links, an inner surplus, leaves with links
    {{7, 7, 7, 7, 7}, 64, 0, 0, 0, 0},     // a few items per node
    {{1024, 3}, 0, 0, 0, 0, 0},            // the widest coordinate
};
const size_t kGeometryCount = sizeof kGeometries / sizeof kGeometries[0];

std::unique_ptr<cRTreeHeader> NewHeader(const cGeometry& geometry) {
  std::unique_ptr<cRTreeHeader> header(new cRTreeHeader(0));
  cSpaceDescriptor* space = header->CreateSpaceDescriptor(static_cast<uint32_t>(geometry.mBitSizes.size()), 0);
  for (size_t i = 0; i < geometry.mBitSizes.size(); i++) space->SetBitSize(static_cast<uint32_t>(i), geometry.mBitSizes[i]);
  header->SetNodeItemSize(cRTreeItem::GetSize(header.get()));
  header->SetLeafNodeItemSize(cRTreeLeafItem::GetSize(header.get()));
  header->mInnerExtraItemCount = geometry.mInnerExtraItems;
  header->mInnerExtraLinkCount = geometry.mInnerExtraLinks;
  header->mInnerFanoutCapacity += geometry.mInnerFanoutSurplus;
  header->mLeafFanoutCapacity = geometry.mLeafFanoutCapacity;
  header->mLeafFanoutSurplus = 0;
  if (geometry.mNodeSize == 0) {
    header->ComputeNodeSize();
  } else {
    header->SetNodeSize(geometry.mNodeSize);
    header->mInnerFanoutSurplus = 0;
    header->ComputeNodeCapacity();
  }
  return header;
}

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
  cNodes<cInnerNode> mInner;
  cNodes<cRTreeLeafNode> mLeaf;
  explicit cGeometryObjects(std::unique_ptr<cRTreeHeader> header)
      : mHeader(std::move(header)), mInner(mHeader.get(), false), mLeaf(mHeader.get(), true) {}
};

cGeometryObjects& ObjectsOf(size_t geometry) {
  static std::vector<std::unique_ptr<cGeometryObjects>> objects;
  if (objects.empty()) {
    for (const cGeometry& g : kGeometries) objects.emplace_back(new cGeometryObjects(NewHeader(g)));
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
void TakeMbr(const cInnerNode& node, const cSpaceDescriptor* space) {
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
}

}  // namespace

// The first byte picks the geometry; the rest is decoded as each kind of record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > cCharStream::CAPACITY) return 0;
  cGeometryObjects& objects = ObjectsOf(data[0] % kGeometryCount);
  const cSpaceDescriptor* space = objects.mHeader->GetSpaceDescriptor();
  DecodeNode(objects.mInner, space, data + 1, size - 1);
  DecodeNode(objects.mLeaf, space, data + 1, size - 1);
  DecodeHeader(data + 1, size - 1);
  return 0;
}
