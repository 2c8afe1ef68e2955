// The parts of the tree picture: where coordinates fall on an axis and its ticks, the density grid's
// shades, and what the SVG writer leaves out.
#ifdef KELVARA_TOOL_PATH  // built with the tool only

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cDensityGrid.h"
#include "cPictureAxis.h"
#include "cSvgWriter.h"

namespace {

// Points of one dimension of `bytes` bytes, its coordinate `value` spread least significant first; a
// second dimension of one byte before it shows that the axis finds its own coordinate.
std::vector<uint8_t> PointOf(uint32_t bytes, uint64_t value, uint8_t top = 0) {
  std::vector<uint8_t> point(1 + bytes, 0);
  point[0] = 0x5A;
  for (uint32_t b = 0; b < bytes && b < 8; b++) point[1 + b] = static_cast<uint8_t>(value >> (8 * b));
  if (bytes > 8) point[bytes] = top;
  return point;
}

struct AxisCase {
  const char* name;
  uint32_t bits;
  uint64_t low, high, at;
  uint8_t topLow, topHigh, topAt;  // the highest byte of wide coordinates
  double fraction;
};

const AxisCase kAxisCases[] = {
    {"narrow", 16, 100, 300, 150, 0, 0, 0, 0.25},
    {"64 bits near the top", 64, UINT64_MAX - 1000, UINT64_MAX, UINT64_MAX - 250, 0, 0, 0, 0.75},
    {"flat", 32, 7, 7, 7, 0, 0, 0, 0.5},
    {"80 bits, the top byte only", 80, 0, 0, 0, 0x00, 0x80, 0x40, 0.5},
};

TEST(ToolPictureAxis, PlacesCoordinatesOfAnyWidthBetweenTheSidesOfTheBox) {
  for (const AxisCase& c : kAxisCases) {
    const uint32_t bytes = (c.bits + 7) / 8;
    const std::vector<uint8_t> low = PointOf(bytes, c.low, c.topLow), high = PointOf(bytes, c.high, c.topHigh);
    const cPictureAxis axis(c.bits, 1, low.data(), high.data());
    EXPECT_TRUE(axis.IsDrawn());
    EXPECT_NEAR(axis.Fraction(PointOf(bytes, c.at, c.topAt).data()), c.fraction, 1e-9) << c.name;
    EXPECT_NEAR(axis.Fraction(low.data()), c.low == c.high && c.topLow == c.topHigh ? 0.5 : 0.0, 1e-9) << c.name;
  }
  EXPECT_EQ(cPictureAxis().Fraction(PointOf(2, 9).data()), 0.5);
  EXPECT_FALSE(cPictureAxis().IsDrawn());
  EXPECT_TRUE(cPictureAxis().Ticks(8).empty());
}

TEST(ToolPictureAxis, TicksSitAtRoundCoordinatesInsideTheBox) {
  const std::vector<uint8_t> low = PointOf(4, 130), high = PointOf(4, 1020);
  const std::vector<cPictureAxis::cTick> ticks = cPictureAxis(32, 1, low.data(), high.data()).Ticks(8);
  std::vector<std::string> labels;
  for (const cPictureAxis::cTick& tick : ticks) {
    labels.push_back(tick.mLabel);
    EXPECT_GE(tick.mFraction, 0.0);
    EXPECT_LE(tick.mFraction, 1.0);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"200", "400", "600", "800", "1000"}));  // 100 would give 9
  EXPECT_NEAR(ticks[0].mFraction, 70.0 / 890.0, 1e-9);

  const std::vector<uint8_t> flat = PointOf(4, 42);
  const std::vector<cPictureAxis::cTick> one = cPictureAxis(32, 1, flat.data(), flat.data()).Ticks(8);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].mLabel, "42");
  EXPECT_EQ(one[0].mFraction, 0.5);
}

TEST(ToolDensityGrid, ShadesGrowWithTheCountAndAFewDenseCellsDoNotPaleTheRest) {
  cDensityGrid grid(200);
  EXPECT_EQ(grid.GetSaturation(), 0u);
  for (uint32_t cell = 0; cell < 200; cell++) {  // the bottom row: 10 points a cell
    for (int i = 0; i < 10; i++) grid.Add((cell + 0.5) / 200, 0.001);
  }
  for (int i = 0; i < 5; i++) grid.Add(0.5, 0.5);  // one sparse cell
  for (int i = 0; i < 100000; i++) grid.Add(1.0, 1.0);  // one cell of repeated points, clamped into the grid
  EXPECT_EQ(grid.GetCount(199, 199), 100000u);
  EXPECT_EQ(grid.GetSaturation(), 10u);  // the densest cell is above the top share
  EXPECT_EQ(grid.ShadeOf(199, 199, 12), 12u);
  EXPECT_EQ(grid.ShadeOf(3, 0, 12), 12u);
  EXPECT_EQ(grid.ShadeOf(100, 100, 12), 6u);
  EXPECT_EQ(grid.ShadeOf(50, 50, 12), 0u);  // no point
  EXPECT_EQ(grid.TypicalCountOf(6, 12), 5u);
  EXPECT_EQ(grid.TypicalCountOf(12, 12), 10u);
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

TEST(ToolSvgWriter, DrawsEveryLevelInItsOwnGroupAndEscapesTheLegend) {
  cSvgWriter svg(2);
  svg.AddBox(1, 0, 0, 1, 1);
  svg.AddBox(2, 0, 0, 0.5, 0.5);
  svg.AddBox(2, 0.5, 0.5, 0.5, 0.5);  // a single point: still drawn
  svg.AddBox(3, 0, 0, 1, 1);          // no such level: ignored
  svg.AddPoint(0.25, 0.75);
  svg.SetPointTotal(10);
  svg.AddLegendLine("a<b & c");
  const std::string text = svg.Render();
  EXPECT_EQ(text.rfind("<svg ", 0), 0u);
  EXPECT_NE(text.find("</svg>"), std::string::npos);
  EXPECT_EQ(CountOf(text, "<g fill=\"none\" stroke="), 2u);
  EXPECT_NE(text.find("leaf boxes: 2"), std::string::npos);
  EXPECT_NE(text.find("level 1 boxes: 1"), std::string::npos);
  EXPECT_NE(text.find("points: 1 drawn of 10"), std::string::npos);
  EXPECT_NE(text.find("a&lt;b &amp; c"), std::string::npos);
  EXPECT_EQ(text.find("width=\"0.0\""), std::string::npos);
  // The point at (0.25, 0.75) of an 800-pixel plot 110 pixels from the left and 20 from the top; y grows
  // downwards in SVG.
  EXPECT_NE(text.find("cx=\"310.0\" cy=\"220.0\""), std::string::npos);
}

TEST(ToolSvgWriter, ALevelLeftOutIsCountedNotDrawnAndTheShadingAndAxesAppear) {
  cSvgWriter svg(2);
  svg.LeaveOut(2, "not chosen");
  svg.AddBox(1, 0, 0, 1, 1);
  svg.AddBox(2, 0, 0, 0.5, 0.5);
  svg.AddBox(2, 0.5, 0.5, 1, 1);
  EXPECT_EQ(svg.GetBoxCount(2), 0u);
  cDensityGrid grid(4);
  grid.Add(0.1, 0.1);
  grid.Add(0.9, 0.9);
  svg.SetDensity(grid);
  svg.SetAxis(0, "dimension 3 (8 bits)", {{0, "0"}, {1, "255"}});
  const std::string text = svg.Render();
  EXPECT_NE(text.find("leaf boxes: 2 (not drawn: not chosen)"), std::string::npos);
  EXPECT_EQ(CountOf(text, "<g fill=\"none\" stroke="), 1u);  // level 1 alone
  EXPECT_NE(text.find("points per cell of the shading"), std::string::npos);
  EXPECT_NE(text.find(">dimension 3 (8 bits)</text>"), std::string::npos);
  EXPECT_NE(text.find(">255</text>"), std::string::npos);
}

}  // namespace

#endif  // KELVARA_TOOL_PATH
