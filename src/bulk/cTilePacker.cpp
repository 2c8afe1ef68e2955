/*
 * Packs points into a tree by sorting and slicing: a node's points are sorted by one coordinate
 * and cut into slabs, and the slabs by the next coordinate, until the pieces are children. In
 * memory this takes two steps that must cut alike: Arrange sorts on the team, then Slice walks the
 * sorted area and writes the leaves in order. Both take their cuts from Capacity and SlabSize.
 * Input larger than the work area goes through SliceFrom, which sorts by way of run files until
 * the pieces fit.
 */
#include "bulk/cTilePacker.h"

#include <algorithm>

#include "node/cObjTreeNode.h"

namespace {

// An overflow gives UINT64_MAX, so a capacity too large to count still compares as large; a
// wrapped product could look small.
uint64_t SaturatingProduct(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// Tiles a team shares out before each thread takes whole tiles alone: enough to even out their sizes.
const size_t TILES_PER_THREAD = 4;

// Avoids a + b - 1, which could overflow.
uint64_t CeilDivide(uint64_t a, uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// The least s >= 1 with s^k >= n.
uint64_t CeilRoot(uint64_t n, uint32_t k) {
  auto reaches = [&](uint64_t base) {
    uint64_t power = 1;
    for (uint32_t i = 0; i < k && power < n; i++) power = SaturatingProduct(power, base);
    return power >= n;
  };
  // The largest s that does not reach, found bit by bit; the answer is one more.
  uint64_t s = 0;
  // For n = 10 and k = 2, s ends at 3 (9 is too small) and the answer is 4. For n of 0 or 1 no
  // step is taken and the answer is 1.
  for (uint64_t step = uint64_t(1) << 32; step > 0; step >>= 1) {
    if (!reaches(s + step)) s += step;
  }
  return s + 1;
}

}  // namespace

// Each inner level a query descends costs it a scan of one node's entries, and each level a lookup and a
// copy of a node; so the tree takes the fewest levels that nodes of `innerFill` entries allow, and then no
// more entries per inner node than those levels need. Inner nodes are few, so this costs no file space.
cTilePacker::cShape cTilePacker::ShapeFor(uint64_t points, uint32_t leafFill, uint32_t innerFill) {
  cShape shape{leafFill, innerFill, 1};
  const uint64_t leaves = CeilDivide(points, leafFill);
  uint64_t below = 1;  // leaves in a full child of the root
  // A million points at 100 per leaf make 10000 leaves. With an innerFill of 50, `below` goes 1,
  // 50, 2500, where 4 children suffice, so the height is 3. innerFill must be at least 2, or
  // `below` would not grow.
  while (CeilDivide(leaves, below) > innerFill) {
    below = SaturatingProduct(below, innerFill);
    shape.mHeight++;
  }
  // In that example the fill drops from 50 to 22, as 21^3 = 9261 is too few and 22^3 = 10648 is
  // enough.
  shape.mInnerFill = static_cast<uint32_t>(std::max<uint64_t>(2, CeilRoot(leaves, shape.mHeight)));
  return shape;
}

cTilePacker::cTilePacker(const cRecordLayout& layout, const cShape& shape, const cThreadTeam& team, cWorkArea& area,
                         cRunSorter& sorter, cPackedFile& file, cSlotImage& image, cInnerLevels& levels,
                         tProgress progress)
    : mShape(shape),
      mTeam(team),
      mAlone(1),
      mDimension(layout.GetDimension()),
      mRecordSize(layout.GetLeafItemSize()),
      mArea(area),
      mSorter(sorter),
      mFile(file),
      mImage(image),
      mLevels(levels),
      mBoxes(layout),
      mProgress(std::move(progress)),
      mBox(2 * layout.GetTupleSize()) {
  for (uint32_t d = 0; d < mDimension; d++) mOrders.emplace_back(mRecordSize, layout.GetOffset(d), layout.GetLength(d));
  mCapacities.push_back(shape.mLeafFill);
  // mCapacities[level] is the most points a subtree of that level takes: 100, 2200, 48400 and
  // 1064800 for fills of 100 and 22.
  for (uint32_t level = 1; level <= shape.mHeight; level++) {
    mCapacities.push_back(SaturatingProduct(mCapacities.back(), shape.mInnerFill));
  }
}

// A slab is a whole number of full children, so a node's last child alone can be short. A million
// points with children of 48400 make 21 children; in the first of two dimensions that gives 5
// slabs of up to 5 children, 242000 points each but the last. In the last dimension a slab is one
// child. `dimension` must be below mDimension, which the callers test first.
uint64_t cTilePacker::SlabSize(uint64_t count, uint64_t childCapacity, uint32_t dimension) const {
  const uint64_t children = CeilDivide(count, childCapacity);
  const uint64_t slabs = CeilRoot(children, mDimension - dimension);
  return SaturatingProduct(CeilDivide(children, slabs), childCapacity);
}

bool cTilePacker::WriteLeaf(const uint8_t* records, size_t count, cBulkStatus& status) {
  // Read before the append, which raises the count.
  const uint32_t index = mFile.GetSlotCount();
  if (!mFile.AppendSlot(mImage.Leaf(records, static_cast<uint32_t>(count)), status)) return false;
  mBoxes.OfPoints(mBox.data(), records, static_cast<uint32_t>(count), mRecordSize);
  // The entry joins the open node of level 1, so that node must have been opened before its leaves
  // are written.
  mLevels.AddEntry(1, mBox.data(), index | LEAF_FLAG);
  mWritten += count;
  if (mProgress) mProgress(mWritten);
  return true;
}

// Passes the closed node's number and box up to the open node above; the root has none.
void cTilePacker::CloseNode(uint32_t level) {
  const uint32_t number = mLevels.CloseNode(level, mBox.data());
  if (level < mShape.mHeight) mLevels.AddEntry(level + 1, mBox.data(), number);
}

// The records must already be arranged for this level, as nothing below here sorts.
bool cTilePacker::Subtree(uint8_t* records, size_t count, uint32_t level, cBulkStatus& status) {
  if (level == 0) return WriteLeaf(records, count, status);
  mLevels.OpenNode(level);
  if (!Slice(records, count, level, 0, status)) return false;
  CloseNode(level);
  return true;
}

// Replaces a tile by the next finer ones. A tile that fits one child, or has used up its
// dimensions, drops a level and starts again at dimension 0; others are sorted and cut into slabs.
// A tile of level 0 is a finished leaf and adds nothing, which is what ends the callers' loops.
void cTilePacker::Cut(const cTile& tile, const cThreadTeam& team, std::vector<cTile>& into) const {
  if (tile.mLevel == 0) return;
  const uint64_t child = Capacity(tile.mLevel - 1);
  // Slice makes the same test; if the two differed, it would cut at places that were not sorted
  // for it.
  if (tile.mDimension == mDimension || tile.mCount <= child) {
    into.push_back({tile.mRecords, tile.mCount, tile.mLevel - 1, 0});
    return;
  }
  mOrders[tile.mDimension].Sort(tile.mRecords, mArea.ScratchFor(tile.mRecords), tile.mCount, team);
  const uint64_t slab = SlabSize(tile.mCount, child, tile.mDimension);
  for (size_t first = 0; first < tile.mCount; first += slab) {
    const size_t part = static_cast<size_t>(std::min<uint64_t>(slab, tile.mCount - first));
    into.push_back({tile.mRecords + first * mRecordSize, part, tile.mLevel, tile.mDimension + 1});
  }
}

void cTilePacker::ArrangeAlone(const cTile& tile) {
  std::vector<cTile> parts;
  Cut(tile, mAlone, parts);
  for (const cTile& part : parts) ArrangeAlone(part);
}

// While tiles are few, the whole team sorts them one after another; a team of 8 goes on until
// there are 32. After that one thread takes a tile down to its leaves. The tiles are separate
// stretches of the area, so the tasks do not write to the same records.
void cTilePacker::Arrange(const cTile& tile) {
  std::vector<cTile> tiles{tile}, cut;
  while (!tiles.empty() && tiles.size() < TILES_PER_THREAD * mTeam.GetSize()) {
    cut.clear();
    for (const cTile& each : tiles) Cut(each, mTeam, cut);
    tiles.swap(cut);
  }
  mTeam.ForEach(tiles.size(), [&](size_t i) { ArrangeAlone(tiles[i]); });
}

// Repeats the cuts of Cut without sorting, depth first, so that leaves reach the file in tree
// order and children close before their parent.
bool cTilePacker::Slice(uint8_t* records, size_t count, uint32_t level, uint32_t dimension, cBulkStatus& status) {
  const uint64_t child = Capacity(level - 1);
  if (dimension == mDimension || count <= child) return Subtree(records, count, level - 1, status);
  const uint64_t slab = SlabSize(count, child, dimension);
  for (size_t first = 0; first < count; first += slab) {
    const size_t part = static_cast<size_t>(std::min<uint64_t>(slab, count - first));
    if (!Slice(records + first * mRecordSize, part, level, dimension + 1, status)) return false;
  }
  return true;
}

// For input that is wholly in the work area. An empty area passes the child test at once and gives
// one leaf without records.
bool cTilePacker::PackArea(cBulkStatus& status) {
  Arrange({mArea.GetRecords(), mArea.GetCount(), mShape.mHeight, 0});
  mLevels.OpenNode(mShape.mHeight);
  if (!Slice(mArea.GetRecords(), mArea.GetCount(), mShape.mHeight, 0, status)) return false;
  CloseNode(mShape.mHeight);
  return true;
}

bool cTilePacker::Load(cPointSource& source, uint64_t count, cBulkStatus& status) {
  return mArea.Load(static_cast<size_t>(count), [&](uint8_t* into) {
    const uint8_t* record = source.Next(status);
    if (record == nullptr) return false;
    // Copied at once, because the source's pointer lasts only until its next call.
    std::copy(record, record + mRecordSize, into);
    return true;
  }, status);
}

// Takes exactly `count` records from the source. The area must hold at least one full leaf, so
// that level 0 ends in the first branch and does not reach SliceFrom.
bool cTilePacker::SubtreeFrom(cPointSource& source, uint64_t count, uint32_t level, cBulkStatus& status) {
  if (count <= mArea.GetCapacity()) {
    if (!Load(source, count, status)) return false;
    Arrange({mArea.GetRecords(), mArea.GetCount(), level, 0});
    return Subtree(mArea.GetRecords(), mArea.GetCount(), level, status);
  }
  mLevels.OpenNode(level);
  if (!SliceFrom(source, count, level, 0, false, status)) return false;
  CloseNode(level);
  return true;
}

// `sorted` tells that the source already comes in the order of `dimension`, which spares the spill
// and merge. A piece that fits the area is arranged from this dimension on in either case.
bool cTilePacker::SliceFrom(cPointSource& source, uint64_t count, uint32_t level, uint32_t dimension, bool sorted,
                            cBulkStatus& status) {
  if (count <= mArea.GetCapacity()) {
    if (!Load(source, count, status)) return false;
    Arrange({mArea.GetRecords(), mArea.GetCount(), level, dimension});
    return Slice(mArea.GetRecords(), mArea.GetCount(), level, dimension, status);
  }
  const uint64_t child = Capacity(level - 1);
  if (dimension == mDimension || count <= child) return SubtreeFrom(source, count, level - 1, status);
  // Declared outside the branch because `ordered` points into it until the last slab is read.
  std::unique_ptr<cRunMerger> merged;
  cPointSource* ordered = &source;
  if (!sorted) {
    // Through runs: the area fills from the source, spills, and the runs merge back in this order.
    for (uint64_t left = count; left > 0;) {
      const uint64_t part = std::min<uint64_t>(left, mArea.GetCapacity());
      if (!Load(source, part, status) || !mSorter.Spill(mArea, mOrders[dimension], status)) return false;
      left -= part;
    }
    // The source is drained by now, and Merge empties the shared sorter, so deeper slices can
    // spill runs of their own while this merge is still being read.
    merged = mSorter.Merge(mOrders[dimension], mRecordSize, status);
    if (merged == nullptr) return false;
    ordered = merged.get();
  }
  const uint64_t slab = SlabSize(count, child, dimension);
  // The slabs are read one behind the other from a single stream, so a call that took more or
  // fewer than `part` records would shift all later ones.
  for (uint64_t first = 0; first < count; first += slab) {
    const uint64_t part = std::min<uint64_t>(slab, count - first);
    if (!SliceFrom(*ordered, part, level, dimension + 1, false, status)) return false;
  }
  return true;
}

// The source must deliver its records in the order of dimension 0, as the flag passed here skips
// that sort. Deeper dimensions are still sorted.
bool cTilePacker::PackSorted(cPointSource& source, uint64_t count, cBulkStatus& status) {
  mLevels.OpenNode(mShape.mHeight);
  if (!SliceFrom(source, count, mShape.mHeight, 0, true, status)) return false;
  CloseNode(mShape.mHeight);
  return true;
}
