/*
 * Turns one walk of an open tree into an SVG text and writes it to a file or standard output. The
 * choice is checked against the tree first, so a misfit ends before anything is walked or opened.
 * During the walk the root's box fixes the axes, and the nodes after it are converted to fractions
 * of those axes and handed to the SVG writer and, for larger trees, to the density grid.
 * Afterwards surplus box levels are dropped, and the shading, axes and legend are added. The text
 * is rendered in full before the output is opened; a damaged tree still yields a picture, while
 * other walk failures yield none.
 */
#include "TreePicture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cSvgWriter.h"

namespace {

const uint64_t SHADING_FROM = 5000;  // points from which the density shading is drawn
const uint32_t DENSITY_CELLS = 160;  // on each side: 5-pixel cells
const uint32_t WANTED_TICKS = 8;
const std::string TOO_MANY_BOXES = "over " + std::to_string(PICTURE_BOX_LIMIT) + " boxes in all; choose --levels";

// Collects what the picture shows during one walk of the tree with its points; the root, visited first,
// gives the scale.
class cPictureWalk {
 public:
  // The choice and the writer are kept by reference and have to outlive the walk.
  cPictureWalk(cToolTree& tree, const cPictureChoice& choice, cSvgWriter& svg)
      : mBits(tree.GetBits()), mChoice(choice), mSvg(svg), mDensity(DENSITY_CELLS) {
    const uint64_t total = kv_count(tree.GetIndex());
    mIsShaded = total >= SHADING_FROM;
    // Rounding down and adding one keeps the step above zero and the dots within the limit: 12000
    // points are shaded and give 12000 / 5000 + 1 = 3, so 4000 dots are drawn. Below the shading
    // threshold the step is 1 and every point visited is drawn.
    mPointStep = total / (mIsShaded ? PICTURE_SHADED_POINT_LIMIT : PICTURE_POINT_LIMIT) + 1;
    uint32_t offset = 0;
    for (uint32_t width : mBits) {
      mOffsets.push_back(offset);
      // Each coordinate fills whole bytes, so widths of 8, 12 and 32 bits start at offsets 0, 1
      // and 3 and a point takes 7 bytes.
      offset += (width + 7) / 8;
    }
    mPointBytes = offset;
  }

  // The walk takes a plain function pointer, which can't carry an object, so the cPictureWalk
  // comes back through context. WriteTreePicture has to pass exactly that type, since the cast
  // isn't checked.
  static int Visit(void* context, const kv_node* node) {
    static_cast<cPictureWalk*>(context)->Take(*node);
    return 0;
  }

  bool IsShaded() const { return mIsShaded; }
  const cDensityGrid& GetDensity() const { return mDensity; }
  // The axis of picture axis `axis` (0: along the bottom), known once the root was visited.
  const cPictureAxis& GetAxis(uint32_t axis) const { return mAxes[axis]; }

 private:
  void Take(const kv_node& node) {
    // The root only sets the scale and draws nothing itself. The fractions taken for later nodes
    // rest on these axes, so it has to come first.
    if (node.level == 0) {
      if (node.low_bytes != nullptr) SetScale(node.low_bytes, node.high_bytes);
      return;
    }
    if (node.low_bytes != nullptr) {
      mSvg.AddBox(node.level, mAxes[0].Fraction(node.low_bytes), mAxes[1].Fraction(node.low_bytes),
                  mAxes[0].Fraction(node.high_bytes), mAxes[1].Fraction(node.high_bytes));
      // The box is added before the test, so a level of exactly 50000 boxes stays and the next one
      // drops it. WriteTreePicture applies the same limit to the sum of the levels after the walk.
      if (mSvg.GetBoxCount(node.level) > PICTURE_BOX_LIMIT) mSvg.LeaveOut(node.level, TOO_MANY_BOXES);
    }
    // A node that brings no point bytes skips the loop.
    for (uint32_t i = 0; node.point_bytes != nullptr && i < node.item_count; i++) {
      const uint8_t* point = node.point_bytes + static_cast<size_t>(i) * mPointBytes;
      const double x = mAxes[0].Fraction(point), y = mAxes[1].Fraction(point);
      if (mIsShaded) mDensity.Add(x, y);
      // The counter runs on from node to node instead of restarting, so with a step of 3 the
      // points 0, 3, 6 and so on of the whole walk are drawn. The shading above counts each point,
      // drawn or not.
      if (mPointsSeen++ % mPointStep == 0) mSvg.AddPoint(x, y);
    }
  }

  void SetScale(const uint8_t* low, const uint8_t* high) {
    for (uint32_t axis = 0; axis < 2; axis++) {
      const uint32_t d = mChoice.mDimensions[axis];
      // Misfit doesn't check the second dimension of a one-dimensional tree, so it may be out of
      // range or even 0. The size test keeps the second axis in its default state in either case,
      // and the bound on d protects both lookups.
      if (d < mBits.size() && (axis == 0 || mBits.size() > 1)) mAxes[axis] = cPictureAxis(mBits[d], mOffsets[d], low, high);
    }
  }

  std::vector<uint32_t> mBits;
  std::vector<uint32_t> mOffsets;  // of each coordinate in a point's byte form
  uint32_t mPointBytes = 0;
  const cPictureChoice& mChoice;
  cSvgWriter& mSvg;
  cPictureAxis mAxes[2];
  cDensityGrid mDensity;
  bool mIsShaded;
  uint64_t mPointStep;
  uint64_t mPointsSeen = 0;
};

std::string Percent(uint64_t part, uint64_t whole) {
  char text[32];
  // Multiplying by 100.0 first makes the division a floating-point one, so 1 of 8 gives "12.5%"; a
  // whole of zero gives "0.0%".
  std::snprintf(text, sizeof text, "%.1f%%", whole == 0 ? 0.0 : 100.0 * part / whole);
  return text;
}

void AddLegend(const cToolTree& tree, const cPictureChoice& choice, cSvgWriter& svg) {
  kv_index* index = tree.GetIndex();
  const uint64_t innerNodes = kv_inner_node_count(index), leafNodes = kv_leaf_node_count(index);
  const uint64_t entries = kv_inner_entry_count(index), points = kv_count(index);
  const uint64_t innerRoom = innerNodes * kv_inner_capacity(index), leafRoom = leafNodes * kv_leaf_capacity(index);
  const size_t dimension = tree.GetBits().size();
  svg.AddLegendLine(tree.GetPath());
  svg.AddLegendLine("height: " + std::to_string(kv_height(index)));
  svg.AddLegendLine("nodes: " + std::to_string(innerNodes) + " inner + " + std::to_string(leafNodes) + " leaf");
  svg.AddLegendLine("points: " + std::to_string(points));
  // The overall figure divides the sums, so it is weighted by capacity: 10 of 20 inner entries and
  // 90 of 100 points give 100 / 120, or 83.3%, not the mean of 50% and 90%.
  svg.AddLegendLine("utilisation: " + Percent(entries + points, innerRoom + leafRoom));
  svg.AddLegendLine("  inner " + Percent(entries, innerRoom) + ", leaf " + Percent(points, leafRoom));
  svg.AddLegendLine("capacity: " + std::to_string(kv_inner_capacity(index)) + " inner, " +
                    std::to_string(kv_leaf_capacity(index)) + " leaf");
  svg.AddLegendLine(dimension == 1 ? "dimension 0 of 1"
                                   : "dimensions " + std::to_string(choice.mDimensions[0]) + " and " +
                                         std::to_string(choice.mDimensions[1]) + " of " + std::to_string(dimension));
}

// The reason the choice does not fit the tree; empty when it fits.
std::string Misfit(const cToolTree& tree, const cPictureChoice& choice) {
  const size_t dimension = tree.GetBits().size();
  const uint32_t height = kv_height(tree.GetIndex());
  // A one-dimensional tree is checked for the first dimension only, so the default choice of 0 and
  // 1 fits it.
  for (uint32_t axis = 0; axis < (dimension == 1 ? 1u : 2u); axis++) {
    if (choice.mDimensions[axis] >= dimension) {
      return "--dims: the tree has dimensions 0 to " + std::to_string(dimension - 1) + ", not " +
             std::to_string(choice.mDimensions[axis]);
    }
  }
  if (dimension > 1 && choice.mDimensions[0] == choice.mDimensions[1]) return "--dims: two different dimensions";
  for (uint32_t level : choice.mLevels) {
    if (level < 1 || level > height) {
      return "--levels: the tree's box levels are 1 (the root's entries) to " + std::to_string(height) +
             " (the leaves), not " + std::to_string(level);
    }
  }
  return std::string();
}

std::string AxisTitle(const cToolTree& tree, uint32_t dimension) {
  return "dimension " + std::to_string(dimension) + " (" + std::to_string(tree.GetBits()[dimension]) + " bits)";
}

int Write(const std::string& text, const std::string& output, std::string& error) {
  FILE* file = output == "-" ? stdout : std::fopen(output.c_str(), "w");
  if (file == nullptr) {
    error = output + ": cannot write (" + std::strerror(errno) + ")";
    return EXIT_IO;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // The errno of a failed write is saved here because the flush or close below may overwrite it.
  const int writeError = errno;
  // Buffered text may reach the system only now, so a full disk can show up here after fwrite
  // succeeded. Standard output is flushed but left open, as it belongs to the process.
  const bool closed = file == stdout ? std::fflush(file) == 0 : std::fclose(file) == 0;
  if (!written || !closed) {
    error = output + ": cannot write (" + std::strerror(written ? errno : writeError) + ")";
    return EXIT_IO;
  }
  return EXIT_OK;
}

}  // namespace

int WriteTreePicture(cToolTree& tree, const cPictureChoice& choice, const std::string& output, std::string& error) {
  error = Misfit(tree, choice);
  if (!error.empty()) return EXIT_USAGE;
  const uint32_t height = kv_height(tree.GetIndex());
  cSvgWriter svg(height);
  for (uint32_t level = 1; level <= height; level++) {
    // An empty list means every level, so only a list with entries excludes others. The exclusions
    // are made before the walk starts to add boxes.
    if (!choice.mLevels.empty() && std::find(choice.mLevels.begin(), choice.mLevels.end(), level) == choice.mLevels.end()) {
      svg.LeaveOut(level, "not chosen");
    }
  }
  cPictureWalk walk(tree, choice, svg);
  std::string damage;
  const bool walked = tree.Walk(0, true, cPictureWalk::Visit, &walk, damage);
  // Damage lets the picture go on with what was reached. Any other failure returns before the
  // output is opened, so an existing file keeps its content.
  if (!walked && tree.GetFailureExit() != EXIT_DAMAGED) {
    error = damage;
    return tree.GetFailureExit();
  }
  // The deepest levels go first when the boxes drawn would make the picture too large to open quickly.
  uint64_t drawn = 0;
  for (uint32_t level = 1; level <= height; level++) drawn += svg.GetBoxCount(level);
  // With 100, 4000 and 48000 boxes on levels 1 to 3, the sum of 52100 is over the limit, so level
  // 3 goes and 4100 remain.
  for (uint32_t level = height; level >= 1 && drawn > PICTURE_BOX_LIMIT; level--) {
    drawn -= svg.GetBoxCount(level);
    // A level without boxes keeps whatever reason it was left out for before.
    if (svg.GetBoxCount(level) != 0) svg.LeaveOut(level, TOO_MANY_BOXES);
  }
  if (walk.IsShaded()) svg.SetDensity(walk.GetDensity());
  svg.SetPointTotal(kv_count(tree.GetIndex()));
  for (uint32_t axis = 0; axis < 2; axis++) {
    // AxisTitle indexes the bit widths without a check, and in a one-dimensional tree the second
    // dimension number may lie beyond them, so IsDrawn has to be asked first.
    if (walk.GetAxis(axis).IsDrawn()) {
      svg.SetAxis(axis, AxisTitle(tree, choice.mDimensions[axis]), walk.GetAxis(axis).Ticks(WANTED_TICKS));
    }
  }
  AddLegend(tree, choice, svg);
  if (!walked) svg.AddLegendLine("incomplete: the walk met damage");
  const int written = Write(svg.Render(), output, error);
  // A failed write takes precedence over damage met in the walk: its message and status are the
  // ones returned.
  if (written != EXIT_OK) return written;
  if (!walked) {
    error = damage;
    return EXIT_DAMAGED;
  }
  return EXIT_OK;
}
