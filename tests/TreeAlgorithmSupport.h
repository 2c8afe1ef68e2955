// Shared pieces of the insertion, query and model suites: sized headers, a tree on a file of the test's
// directory with point-level insert and query helpers, and node records read back from the file's bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tree/cRTree.h"
#include "header/cRTreeHeader.h"
#include "node/cRTreeItem.h"
#include "node/cRTreeLeafItem.h"
#include "tree/cTreeChecker.h"
#include "stream/cCharStream.h"

typedef std::vector<uint64_t> tPoint;  // coordinates of up to 64 bits: word 0, then word 1

// A header of the space with these bit sizes. Node size 0 sizes it as a host does by default (inner capacity
// 30, leaf capacity fitted); otherwise the capacities that fit `nodeSize` bytes, the leaf capacity then
// lowered to `leafCapacity` when that is not 0.
inline void SizeHeader(cRTreeHeader& header, const std::vector<int32_t>& bits, uint32_t nodeSize = 0,
                       uint32_t leafCapacity = 0) {
  header.CreateSpaceDescriptor(static_cast<uint32_t>(bits.size()), bits[0]);
  for (uint32_t d = 0; d < bits.size(); d++) header.GetSpaceDescriptor()->SetBitSize(d, bits[d]);
  header.SetNodeItemSize(cRTreeItem::GetSize(&header));
  header.SetLeafNodeItemSize(cRTreeLeafItem::GetSize(&header));
  if (nodeSize == 0) {
    header.ComputeNodeSize();
    return;
  }
  header.SetNodeSize(nodeSize);
  header.ComputeNodeCapacity();
  if (leafCapacity != 0) {
    header.mLeafItemCapacity = leafCapacity;
    header.mRealLeafNodeSize = static_cast<uint32_t>(header.LeafRecordSize());
  }
}

inline void SetPoint(cTuple& tuple, const tPoint& point) {
  for (uint32_t d = 0; d < point.size(); d++) {
    cBitString& value = tuple.GetValue(d);
    value.SetInt(static_cast<uint32_t>(point[d]));
    if (value.GetWordCount() > 1) value.SetWord(1, static_cast<uint32_t>(point[d] >> 32));
  }
}

// A tree built from a header, created on "tree.kv" in the current directory; the destructor closes it.
class cTreeOnFile {
 public:
  static constexpr const char* FILE_NAME = "tree.kv";

  explicit cTreeOnFile(const cRTreeHeader& header, uint32_t rows = 20, int32_t nodesPerRow = -1)
      : mTree(cRTree::Build(header)), mRows(rows), mNodesPerRow(nodesPerRow) {
    if (mTree == nullptr) return;
    mCreated = mTree->Create(FILE_NAME, rows, nodesPerRow);
    Bind();
  }
  ~cTreeOnFile() { delete mTree; }
  cTreeOnFile(const cTreeOnFile&) = delete;
  cTreeOnFile& operator=(const cTreeOnFile&) = delete;

  bool IsReady() const { return mTree != nullptr && mCreated; }
  cRTree& Tree() { return *mTree; }
  cRTreeHeader& Header() { return *mTree->GetHeader(); }

  // Closes the file and opens it again, items rebound to the header read back.
  bool Reopen(bool readOnly, uint32_t rows = 20, int32_t nodesPerRow = -1) {
    mTree->Close();
    return OpenAgain(readOnly, rows, nodesPerRow);
  }

  // The file's bytes with every node written back. The open tree holds its file exclusively, and Windows
  // lets nobody else open it meanwhile: the tree is closed for the read and opened again as it was, so its
  // cache and statistics start afresh.
  std::vector<uint8_t> StoredBytes() {
    const bool readOnly = mTree->IsReadOnly();
    mTree->Close();
    std::vector<uint8_t> bytes;
    {
      std::ifstream file(FILE_NAME, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    EXPECT_TRUE(OpenAgain(readOnly, mRows, mNodesPerRow));
    return bytes;
  }

  bool Insert(const tPoint& point, int32_t value) {
    SetPoint(mItem.GetTuple(), point);
    mItem.mData = value;
    return mTree->Insert(mItem);
  }

  // The values inside the box, in the order the query found them.
  std::vector<int32_t> Query(const tPoint& low, const tPoint& high) {
    SetPoint(mItem.GetTuple(), low);
    SetPoint(mHigh.GetTuple(), high);
    mTree->RangeQuery(mItem.GetTuple(), mHigh.GetTuple());
    std::vector<int32_t> values;
    const cQueryResult& result = mTree->GetQueryResult();
    for (uint32_t i = 0; i < result.GetCount(); i++) values.push_back(result.GetValue(i));
    return values;
  }
  std::vector<int32_t> Find(const tPoint& point) { return Query(point, point); }

  // The checker's problems, joined; empty for a sound tree.
  std::string Problems() {
    std::string joined;
    for (const std::string& problem : cTreeChecker(*mTree).FindProblems()) joined += problem + "\n";
    return joined;
  }

  uint32_t QueryCounter(uint32_t order) { return mTree->GetQueryStatistics()->GetCounter(order).GetValue(); }

 private:
  bool OpenAgain(bool readOnly, uint32_t rows, int32_t nodesPerRow) {
    mRows = rows;
    mNodesPerRow = nodesPerRow;
    const bool opened = mTree->Open(FILE_NAME, readOnly, rows, nodesPerRow);
    Bind();
    return opened;
  }
  void Bind() {
    mItem.Resize(mTree->GetHeader());
    mHigh.Resize(mTree->GetHeader());
  }

  cRTree* mTree;
  uint32_t mRows;         // the cache geometry of the last create or open
  int32_t mNodesPerRow;
  bool mCreated = false;
  cRTreeLeafItem mItem;  // the point to insert, or the low corner of a query
  cRTreeLeafItem mHigh;
};

// Node `index` of a tree file's bytes, read into a node object sized for `header`.
template <class TNode>
bool ReadStoredNode(const std::vector<uint8_t>& file, const cRTreeHeader& header, uint32_t index, TNode& node) {
  const uint64_t offset = header.mHeaderSize + uint64_t(index) * header.mNodeSize;
  if (offset + header.mNodeSize > file.size()) return false;
  std::unique_ptr<cCharStream> stream(new cCharStream());
  stream->Write(file.data() + offset, header.mNodeSize);
  stream->SetPosition(0);
  return node.Read(stream.get());
}

inline std::vector<uint32_t> LowWords(const cTuple& tuple) {
  std::vector<uint32_t> words;
  for (uint32_t d = 0; d < tuple.GetDimension(); d++) words.push_back(tuple.GetValue(d).GetWord(0));
  return words;
}
