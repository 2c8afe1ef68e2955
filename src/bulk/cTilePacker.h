// Packs sorted points into a tree from the top down by sort-tile-recursive tiling: the points of a
// subtree are sorted by the first coordinate and cut into slabs, each slab by the next coordinate, and so
// on, until each tile holds what one child subtree takes; the children are packed the same way, down to
// the leaves. Tiles nest, so the boxes of one level barely overlap, and the leaves are written in the
// order of the tiles, each tile's leaves next to each other in the file. A subtree whose points fit the
// work area is tiled there; a larger one is sorted through runs and read back slab by slab.
// In the work area the sorts come first, on the build's threads (tiles do not overlap, so each sorts
// alone), and then one walk over the sorted tiles writes the nodes in order: the file is the same
// whatever the number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "bulk/cCoordinateOrder.h"
#include "bulk/cInnerLevels.h"
#include "bulk/cPackedFile.h"
#include "bulk/cPointSource.h"
#include "bulk/cRunSorter.h"
#include "bulk/cSlotImage.h"
#include "bulk/cThreadTeam.h"
#include "bulk/cTupleBox.h"
#include "bulk/cWorkArea.h"

class cTilePacker {
 public:
  // Told the points written to leaves so far.
  typedef std::function<void(uint64_t written)> tProgress;

  struct cShape {
    uint32_t mLeafFill;   // points per full leaf
    uint32_t mInnerFill;  // entries per full inner node
    uint32_t mHeight;     // inner levels
  };

  // The shape a tree of `points` points takes: the fewest inner levels (at least one) that inner nodes of
  // at most `innerFill` entries give, and the least inner fill that still gives them.
  static cShape ShapeFor(uint64_t points, uint32_t leafFill, uint32_t innerFill);

  cTilePacker(const cRecordLayout& layout, const cShape& shape, const cThreadTeam& team, cWorkArea& area,
              cRunSorter& sorter, cPackedFile& file, cSlotImage& image, cInnerLevels& levels, tProgress progress);

  // Packs the points the work area holds; the area's order is lost.
  bool PackArea(cBulkStatus& status);
  // Packs the `count` points of `source`, sorted by the first coordinate.
  bool PackSorted(cPointSource& source, uint64_t count, cBulkStatus& status);

 private:
  // Points in a full subtree whose root lies at `level` (0: a leaf); saturates.
  uint64_t Capacity(uint32_t level) const { return mCapacities[level]; }
  // How many points each slab takes when `count` points, to become children of `childCapacity` points,
  // are cut along coordinate `dimension`.
  uint64_t SlabSize(uint64_t count, uint64_t childCapacity, uint32_t dimension) const;

  // Records of the work area that the walk cuts alike: those of a node at `mLevel` from coordinate
  // `mDimension` on (0 for the whole subtree; the leaf's own, at level 0).
  struct cTile {
    uint8_t* mRecords;
    size_t mCount;
    uint32_t mLevel;
    uint32_t mDimension;
  };
  // Sorts every tile within `tile` as the walk cuts it: while there are few, each with the whole team, then
  // each on a thread alone.
  void Arrange(const cTile& tile);
  void ArrangeAlone(const cTile& tile);
  // Sorts `tile` by its coordinate on `team` and appends the tiles it is cut into.
  void Cut(const cTile& tile, const cThreadTeam& team, std::vector<cTile>& into) const;

  // In the work area, arranged: the subtree over `count` records at `records`; its entry into the level above.
  bool Subtree(uint8_t* records, size_t count, uint32_t level, cBulkStatus& status);
  // Walks the tiles of `count` arranged records at `records` of a node at `level` from coordinate
  // `dimension` on.
  bool Slice(uint8_t* records, size_t count, uint32_t level, uint32_t dimension, cBulkStatus& status);
  bool WriteLeaf(const uint8_t* records, size_t count, cBulkStatus& status);

  // From a source: as Subtree and Slice, for points the area cannot hold at once; `sorted` tells that the
  // source is in the order of `dimension` already.
  bool SubtreeFrom(cPointSource& source, uint64_t count, uint32_t level, cBulkStatus& status);
  bool SliceFrom(cPointSource& source, uint64_t count, uint32_t level, uint32_t dimension, bool sorted,
                 cBulkStatus& status);
  // The area := the next `count` records of `source`.
  bool Load(cPointSource& source, uint64_t count, cBulkStatus& status);

  void CloseNode(uint32_t level);

  cShape mShape;
  const cThreadTeam& mTeam;
  const cThreadTeam mAlone;  // one thread, for the tiles each thread sorts alone
  uint32_t mDimension;
  uint32_t mRecordSize;
  std::vector<cCoordinateOrder> mOrders;  // one per dimension, over leaf item records
  std::vector<uint64_t> mCapacities;      // Capacity(level) for each level of the tree
  cWorkArea& mArea;
  cRunSorter& mSorter;
  cPackedFile& mFile;
  cSlotImage& mImage;
  cInnerLevels& mLevels;
  cTupleBox mBoxes;
  tProgress mProgress;
  std::vector<uint8_t> mBox;  // the box of the subtree just finished
  uint64_t mWritten = 0;      // points in leaves so far
};
