// A hand-written SVG picture of a tree: a density shading of the points, points as dots, boxes by level in
// distinct colours, axes with coordinate ticks and a legend. Positions are fractions of the root's box
// (0 .. 1 on both axes; y grows upwards).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cDensityGrid.h"
#include "cPictureAxis.h"

class cSvgWriter {
 public:
  // `levels`: the number of box levels below the root; the deepest holds the leaf boxes.
  explicit cSvgWriter(uint32_t levels);

  // A box of level 1 (the root's entries) to `levels` (the leaves); counted, and drawn unless its level is
  // left out.
  void AddBox(uint32_t level, double x0, double y0, double x1, double y1);
  // The level's boxes are counted but not drawn; `why` says so in the legend.
  void LeaveOut(uint32_t level, const std::string& why);
  // Boxes of the level drawn so far.
  size_t GetBoxCount(uint32_t level) const;
  void AddPoint(double x, double y);
  // `total`: the points in the tree, of which AddPoint received a sample.
  void SetPointTotal(uint64_t total) { mPointTotal = total; }
  // Shading under the dots.
  void SetDensity(const cDensityGrid& grid) { mDensity = std::make_unique<cDensityGrid>(grid); }
  // Axis 0 runs along the bottom, axis 1 up the left side; an axis without a title is not drawn.
  void SetAxis(uint32_t axis, const std::string& title, const std::vector<cPictureAxis::cTick>& ticks);
  void AddLegendLine(const std::string& text);

  std::string Render() const;

 private:
  struct cBox {
    double mX0, mY0, mX1, mY1;
  };
  struct cLevel {
    std::vector<cBox> mBoxes;
    uint64_t mCount = 0;
    std::string mLeftOut;  // why the level is not drawn; empty when it is
  };
  struct cAxis {
    std::string mTitle;
    std::vector<cPictureAxis::cTick> mTicks;
  };

  // The colour of a level's boxes.
  std::string ColourOf(uint32_t level) const;
  std::string LevelName(uint32_t level) const;
  // The boxes of the levels that hold many of them (`fine`) or those of the others, the deepest first.
  void RenderBoxes(std::string& svg, bool fine) const;
  void RenderDensity(std::string& svg) const;
  void RenderAxes(std::string& svg) const;
  void RenderLegend(std::string& svg) const;

  std::vector<cLevel> mLevels;  // [level - 1]
  std::vector<double> mPoints;  // x, y pairs
  std::vector<std::string> mLegendLines;
  uint64_t mPointTotal = 0;
  std::unique_ptr<cDensityGrid> mDensity;
  cAxis mAxes[2];
};
