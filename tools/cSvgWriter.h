// A hand-written SVG picture of a tree: boxes by level in distinct colours, points as dots, and a legend.
// Positions are fractions of the root box (0 .. 1 on both axes; y grows upwards).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class cSvgWriter {
 public:
  // `levels`: the number of box levels below the root; the deepest holds the leaf boxes.
  explicit cSvgWriter(uint32_t levels);

  // A box of level 1 (the root's entries) to `levels` (the leaves).
  void AddBox(uint32_t level, double x0, double y0, double x1, double y1);
  void AddPoint(double x, double y);
  void AddLegendLine(const std::string& text);
  // `total`: the points in the tree, of which AddPoint received a sample.
  void SetPointTotal(uint64_t total) { mPointTotal = total; }

  std::string Render() const;

 private:
  struct cBox {
    double mX0, mY0, mX1, mY1;
  };

  // The colour of a level's boxes.
  std::string ColourOf(uint32_t level) const;
  std::string LevelName(uint32_t level) const;

  std::vector<std::vector<cBox>> mBoxes;  // [level - 1]
  std::vector<double> mPoints;            // x, y pairs
  std::vector<std::string> mLegendLines;
  uint64_t mPointTotal = 0;
};
