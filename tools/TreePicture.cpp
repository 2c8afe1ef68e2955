#include "TreePicture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tree/cRTree.h"
#include "cSvgWriter.h"
#include "cTreeWalker.h"

namespace {

// A box or a point in the two drawn dimensions.
struct cFlatBox {
  uint32_t mLevel;
  cCoordinate mLow[2], mHigh[2];
};

// Collects what the picture shows; the scale is known only when the root's box is complete.
class cPictureVisitor : public cTreeWalker::cVisitor {
 public:
  cPictureVisitor(uint32_t dimension, uint64_t pointTotal)
      : mDimension(dimension), mPointStep(pointTotal / PICTURE_POINT_LIMIT + 1) {}

  void VisitBox(uint32_t level, const cTuple& low, const cTuple& high) override {
    cFlatBox box{level, {Flat(low, 0), Flat(low, 1)}, {Flat(high, 0), Flat(high, 1)}};
    if (level == 1) Extend(box);
    mBoxes.push_back(box);
  }

  void VisitPoint(const cTuple& point, int32_t) override {
    if (mPointsSeen++ % mPointStep == 0) mPoints.push_back({Flat(point, 0), Flat(point, 1)});
  }

  void Draw(cSvgWriter& svg) const {
    for (const cFlatBox& box : mBoxes) {
      svg.AddBox(box.mLevel, Scale(box.mLow[0], 0), Scale(box.mLow[1], 1), Scale(box.mHigh[0], 0),
                 Scale(box.mHigh[1], 1));
    }
    for (const auto& point : mPoints) svg.AddPoint(Scale(point.first, 0), Scale(point.second, 1));
  }

 private:
  // Coordinate `order` of the drawing; a one-dimensional tree is drawn along a line in the middle.
  cCoordinate Flat(const cTuple& tuple, uint32_t order) const {
    return order < mDimension ? ToCoordinate(tuple.GetValue(order)) : cCoordinate(1);
  }

  void Extend(const cFlatBox& box) {
    if (!mHasRoot) {
      mRoot = box;
      mHasRoot = true;
      return;
    }
    for (int axis = 0; axis < 2; axis++) {
      if (box.mLow[axis] < mRoot.mLow[axis]) mRoot.mLow[axis] = box.mLow[axis];
      if (mRoot.mHigh[axis] < box.mHigh[axis]) mRoot.mHigh[axis] = box.mHigh[axis];
    }
  }

  // The fraction of the root's extent on `axis`; the middle when the extent is empty.
  double Scale(const cCoordinate& value, int axis) const {
    const cCoordinate extent = mRoot.mHigh[axis].Minus(mRoot.mLow[axis]);
    if (extent.GetSignificantBits() == 0) return 0.5;
    return value.Minus(mRoot.mLow[axis]).RatioTo(extent);
  }

  uint32_t mDimension;
  uint64_t mPointStep;
  uint64_t mPointsSeen = 0;
  bool mHasRoot = false;
  cFlatBox mRoot;
  std::vector<cFlatBox> mBoxes;
  std::vector<std::pair<cCoordinate, cCoordinate>> mPoints;
};

std::string Percent(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", value);
  return text;
}

void AddLegend(const cRTreeHeader& header, const std::string& path, cSvgWriter& svg) {
  const uint32_t dimension = header.GetSpaceDescriptor()->GetDimension();
  svg.AddLegendLine(path);
  svg.AddLegendLine("height: " + std::to_string(header.mHeight));
  svg.AddLegendLine("nodes: " + std::to_string(header.mInnerNodeCount) + " inner + " +
                    std::to_string(header.mLeafNodeCount) + " leaf");
  svg.AddLegendLine("points: " + std::to_string(header.mLeafItemCount));
  svg.AddLegendLine("utilisation: " + Percent(header.GetAverageUtilization()));
  svg.AddLegendLine("  inner " + Percent(header.GetInnerUtilization()) + ", leaf " +
                    Percent(header.GetLeafUtilization()));
  svg.AddLegendLine("capacity: " + std::to_string(header.mInnerItemCapacity) + " inner, " +
                    std::to_string(header.mLeafItemCapacity) + " leaf");
  svg.AddLegendLine(dimension == 1 ? "dimension 0 of 1" : "dimensions 0 and 1 of " + std::to_string(dimension));
}

}  // namespace

int WriteTreePicture(cToolTree& tree, const std::string& output, std::string& error) {
  const cRTreeHeader& header = tree.GetHeader();
  const uint32_t height = static_cast<uint32_t>(header.mHeight);
  cPictureVisitor visitor(header.GetSpaceDescriptor()->GetDimension(), header.mLeafItemCount);
  if (!cTreeWalker::Walk(tree.GetPath(), header, height, visitor, error)) return EXIT_DAMAGED;
  cSvgWriter svg(height);
  visitor.Draw(svg);
  svg.SetPointTotal(header.mLeafItemCount);
  AddLegend(header, tree.GetPath(), svg);
  const std::string text = svg.Render();

  FILE* file = output == "-" ? stdout : std::fopen(output.c_str(), "w");
  if (file == nullptr) {
    error = output + ": cannot write (" + std::strerror(errno) + ")";
    return EXIT_IO;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int writeError = errno;
  const bool closed = file == stdout ? std::fflush(file) == 0 : std::fclose(file) == 0;
  if (!written || !closed) {
    error = output + ": cannot write (" + std::strerror(written ? errno : writeError) + ")";
    return EXIT_IO;
  }
  return EXIT_OK;
}
