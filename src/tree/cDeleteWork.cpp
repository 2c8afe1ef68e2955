#include "tree/cDeleteWork.h"

void cDeleteWork::Prepare(const cRTreeHeader& header, const cRecordLayout& layout) {
  // The root's level, every level below it, and one more for the sibling a leaf joins.
  const uint32_t levels = static_cast<uint32_t>(header.mHeight) + 2;
  if (mNodeSize != header.mNodeSize || mCopies.size() < levels) {
    mNodeSize = header.mNodeSize;
    mBytes.assign(static_cast<size_t>(levels) * mNodeSize + cNodeRecord::READ_SLACK, 0);
    mCopies = std::vector<cNodeRecord>(levels);
  }
  // The layout lives in the cache, which may have been opened for another space since.
  for (uint32_t level = 0; level < mCopies.size(); level++) {
    mCopies[level].Init(&header, &layout, false, mBytes.data() + static_cast<size_t>(level) * mNodeSize, mNodeSize);
  }
  mBoxSize = layout.GetInnerItemSize();
  mBoxes.resize(2 * mCopies.size() * mBoxSize);
  mFreed.clear();
  mReinserts.clear();
  mLinks.clear();
}

void cDeleteWork::PrepareCondensing(const cRTreeHeader& header) {
  mItem.Resize(&header);
  mBox.Resize(&header);
}
