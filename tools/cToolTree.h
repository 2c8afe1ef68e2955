// The tool's hold on one tree file: a host header, the tree and three leaf items, driven through the
// exported functions as every host drives them. Where the exports stop (a file's stored space, coordinate
// words above the lowest, the tree object for walks) it reaches into the library's internal classes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cCoordinate.h"
#include "kelvara.h"

class cRTree;
class cRTreeHeader;

struct cCacheGeometry {
  int32_t mRows = 1024;
  int32_t mNodesPerRow = 4;
};

// How create sizes the nodes: by bytes, by inner item capacity, or (both 0) the default capacity of 30.
struct cNodeSizing {
  uint32_t mNodeSize = 0;
  uint32_t mInnerCapacity = 0;
};

class cToolTree {
 public:
  cToolTree() = default;
  cToolTree(const cToolTree&) = delete;
  cToolTree& operator=(const cToolTree&) = delete;
  ~cToolTree();  // closes

  // Creates (or truncates) `path` with an empty tree of the space `bits` (one bit width per dimension).
  bool Create(const std::string& path, const std::vector<uint32_t>& bits, const cNodeSizing& sizing,
              const cCacheGeometry& cache, std::string& error);
  bool Open(const std::string& path, bool readOnly, const cCacheGeometry& cache, std::string& error);
  // Writes back, closes and releases everything; false when the library reported a failure.
  bool Close();

  bool Insert(const tPoint& point, int32_t value);
  std::vector<int32_t> Find(const tPoint& point);
  std::vector<int32_t> Range(const tPoint& low, const tPoint& high);

  // One bit width per dimension.
  const std::vector<uint32_t>& GetBits() const { return mBits; }
  kelvara_tree* GetHandle() { return mTree; }
  const std::string& GetPath() const { return mPath; }
  // The object behind the handle, for the walks the exports do not offer.
  cRTree& GetTree();
  const cRTreeHeader& GetHeader();

 private:
  // A host header for the space; false when the library refuses it.
  bool BuildHeader(const std::vector<uint32_t>& bits, const cNodeSizing& sizing, std::string& error);
  void SetPoint(kelvara_leafitem* item, const tPoint& point);
  // Copies and releases a value array the queries handed out.
  static std::vector<int32_t> TakeValues(int32_t* values, int32_t count);

  kelvara_header* mHeader = nullptr;
  kelvara_tree* mTree = nullptr;
  kelvara_leafitem* mPoint = nullptr;
  kelvara_leafitem* mHigh = nullptr;  // the high corner of a range; mPoint is the low one
  std::vector<uint32_t> mBits;
  std::string mPath;
};
