// Shared pieces of the crash tests: the points a run inserts, a child process that ends the way a crash
// does, and what a tree file holds once it is opened again.
#pragma once

#if !defined(_WIN32)
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tree/cRTree.h"
#include "header/cRTreeHeader.h"
#include "node/cRTreeItem.h"
#include "node/cRTreeLeafItem.h"
#include "tree/cTreeChecker.h"

// Two dimensions of 16 bits in 256-byte nodes: small nodes, so that few points make a deep tree.
const int32_t CRASH_BIT_SIZE = 16;
const int32_t CRASH_NODE_SIZE = 256;
// A cache of three rows of one slot: nearly every insert evicts a committed node.
const int32_t CRASH_ROWS = 3;
const int32_t CRASH_NODES_PER_ROW = 1;

inline void SizeCrashHeader(cRTreeHeader& header) {
  header.CreateSpaceDescriptor(2, CRASH_BIT_SIZE);
  header.SetNodeItemSize(cRTreeItem::GetSize(&header));
  header.SetLeafNodeItemSize(cRTreeLeafItem::GetSize(&header));
  header.SetNodeSize(CRASH_NODE_SIZE);
  header.ComputeNodeCapacity();
}

// Coordinate `dimension` of point `index` of the run `seed`; the point's value is its index.
inline uint32_t CrashCoordinate(uint32_t seed, uint32_t index, uint32_t dimension) {
  uint64_t z = (static_cast<uint64_t>(seed) << 32 | index) * 2 + dimension + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>(z ^ (z >> 31)) & ((1u << CRASH_BIT_SIZE) - 1);
}

inline void SetCrashPoint(cRTreeLeafItem& item, uint32_t seed, uint32_t index) {
  for (uint32_t d = 0; d < 2; d++) item.GetTuple().GetValue(d).SetInt(CrashCoordinate(seed, index, d));
  item.mData = static_cast<int32_t>(index);
}

// A tree on a file, inserting the points of one run in order.
class cCrashWriter {
 public:
  explicit cCrashWriter(uint32_t seed) : mSeed(seed) {
    cRTreeHeader header;
    SizeCrashHeader(header);
    mTree.reset(cRTree::Build(header));
  }

  bool Create(const char* fileName) { return Bind(mTree && mTree->Create(fileName, CRASH_ROWS, CRASH_NODES_PER_ROW)); }
  // Opens a file holding the first `inserted` points of the run.
  bool Open(const char* fileName, uint32_t inserted) {
    mInserted = inserted;
    return Bind(mTree && mTree->Open(fileName, false, CRASH_ROWS, CRASH_NODES_PER_ROW));
  }
  // Inserts the points up to `count` (exclusive); false at the first that fails.
  bool InsertUpTo(uint32_t count) {
    for (; mInserted < count; mInserted++) {
      SetCrashPoint(mItem, mSeed, mInserted);
      if (!mTree->Insert(mItem)) return false;
    }
    return true;
  }
  cRTree& Tree() { return *mTree; }

 private:
  bool Bind(bool attached) {
    if (attached) mItem.Resize(mTree->GetHeader());
    return attached;
  }

  uint32_t mSeed;
  uint32_t mInserted = 0;
  std::unique_ptr<cRTree> mTree;
  cRTreeLeafItem mItem;
};

#if !defined(_WIN32)
// Runs `work` in a child process that ends without closing or flushing anything, as a crash would. True
// when the child got to the end of `work` and `work` answered true.
template <class Work>
bool RunAndCrash(Work work) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) _exit(work() ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

// What a tree file holds, as a reopened tree answers.
struct sTreeContent {
  bool opened = false;
  std::string problems;         // of the checker, one a line
  std::vector<int32_t> values;  // of the whole space, sorted
  uint32_t missingPoints = 0;   // points 0 .. values.size() - 1 that a point query does not find
};

inline sTreeContent ReadCrashTree(const char* fileName, bool readOnly, uint32_t seed) {
  sTreeContent content;
  cRTreeHeader header;
  SizeCrashHeader(header);
  std::unique_ptr<cRTree> tree(cRTree::Build(header));
  content.opened = tree && tree->Open(fileName, readOnly, CRASH_ROWS, CRASH_NODES_PER_ROW);
  if (!content.opened) return content;
  for (const std::string& problem : cTreeChecker(*tree).FindProblems()) content.problems += problem + "\n";
  cRTreeLeafItem low;
  cRTreeLeafItem high;
  low.Resize(tree->GetHeader());
  high.Resize(tree->GetHeader());
  for (uint32_t d = 0; d < 2; d++) {
    low.GetTuple().GetValue(d).SetInt(0);
    high.GetTuple().GetValue(d).SetInt((1u << CRASH_BIT_SIZE) - 1);
  }
  tree->RangeQuery(low.GetTuple(), high.GetTuple());
  const cQueryResult& result = tree->GetQueryResult();
  for (uint32_t i = 0; i < result.GetCount(); i++) content.values.push_back(result.GetValue(i));
  std::sort(content.values.begin(), content.values.end());
  // Every 7th point is also looked up where it should be.
  for (uint32_t index = 0; index < content.values.size(); index += 7) {
    SetCrashPoint(low, seed, index);
    tree->Find(low.GetTuple());
    bool found = false;
    for (uint32_t i = 0; i < result.GetCount(); i++) found = found || result.GetValue(i) == int32_t(index);
    if (!found) content.missingPoints++;
  }
  tree->Close();
  return content;
}

// The values 0 .. count - 1: what a tree of the first `count` points of a run holds.
inline std::vector<int32_t> FirstValues(uint32_t count) {
  std::vector<int32_t> values(count);
  for (uint32_t i = 0; i < count; i++) values[i] = static_cast<int32_t>(i);
  return values;
}
