/*
 * Collects boxes, points, axes and legend lines, and turns them into one SVG text on request. The
 * Add and Set methods only store what they get, so they may come in any order before Render, which
 * changes nothing and can be called again. Render appends the layers to one string, and since SVG
 * paints later elements over earlier ones, the order of its calls decides what covers what.
 * Fractions become pixels only while rendering, through ToX and ToY, which share the layout
 * constants below.
 */
#include "cSvgWriter.h"

#include <algorithm>
#include <cstdio>

namespace {

const double PLOT_SIZE = 800;  // pixels of the drawing's side
const double LEFT = 110;       // room for the vertical axis' labels and title
const double TOP = 20;
const double BOTTOM = 64;      // room for the horizontal axis' labels and title
const double GAP = 30;         // between the drawing and the legend
const double LEGEND_WIDTH = 380;
const double MIN_EXTENT = 0.6;  // pixels, so that flat boxes stay visible
const double MAX_STROKE = 3.0;  // pixels of the coarsest boxes' lines
const size_t FINE_FROM = 300;  // boxes of a level from which they are drawn finely, under the shading
const double FINE_STROKE = 0.4;  // pixels
const double FINE_OPACITY = 0.4, COARSE_OPACITY = 0.8;  // of the lines
const double TICK = 6;
const char* const LEAF_COLOUR = "#1f77b4";
const char* const INNER_COLOURS[] = {"#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b", "#e377c2", "#17becf",
                                     "#bcbd22"};
const char* const POINT_COLOUR = "#333333";
const char* const DENSITY_COLOUR = "#e6550d";
// Shades run from 1 to SHADES; shade 0 stands for a cell that is not painted.
const uint32_t SHADES = 12;
const double LIGHTEST = 0.06, DARKEST = 0.85;  // the shades' opacities

// Replaces character by character in one pass, so the ampersand of an inserted entity is not
// escaped again: a<b becomes a&lt;b. Quotes stay as they are, which suits element content but not
// attribute values.
std::string Escape(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '&') escaped += "&amp;";
    else if (c == '<') escaped += "&lt;";
    else if (c == '>') escaped += "&gt;";
    else escaped += c;
  }
  return escaped;
}

// Fractions outside 0 .. 1 are clamped onto the frame's edge; 0.5 becomes 110 + 400 = 510.
double ToX(double x) { return LEFT + std::clamp(x, 0.0, 1.0) * PLOT_SIZE; }
// SVG's y grows downwards, so the fraction is flipped: 0 lands at 820, the bottom of the frame,
// and 1 at 20.
double ToY(double y) { return TOP + (1.0 - std::clamp(y, 0.0, 1.0)) * PLOT_SIZE; }
// Linear from shade 1 (0.06) to shade 12 (0.85); shade 0 lies outside the scale and must not be
// passed.
double Opacity(uint32_t shade) { return LIGHTEST + (DARKEST - LIGHTEST) * (shade - 1) / (SHADES - 1); }

// The arguments reach snprintf without conversion, so each must have the type its format names: a
// double for %f, a char pointer for %s.
template <class... tArgs>
std::string Format(const char* format, tArgs... arguments) {
  // Output beyond 255 characters is cut off, which is why titles, labels and legend lines are
  // appended outside Format.
  char text[256];
  std::snprintf(text, sizeof text, format, arguments...);
  return text;
}

std::string Text(double x, double y, const char* anchor, const std::string& text) {
  return Format("<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"%s\">", x, y, anchor) + Escape(text) + "</text>\n";
}

}  // namespace

cSvgWriter::cSvgWriter(uint32_t levels) : mLevels(levels) {}

void cSvgWriter::AddBox(uint32_t level, double x0, double y0, double x1, double y1) {
  if (level < 1 || level > mLevels.size()) return;
  cLevel& drawn = mLevels[level - 1];
  // Counted before the test for a left-out level, so the legend gives the full number even when no
  // box is kept.
  drawn.mCount++;
  if (drawn.mLeftOut.empty()) drawn.mBoxes.push_back({x0, y0, x1, y1});
}

void cSvgWriter::LeaveOut(uint32_t level, const std::string& why) {
  if (level < 1 || level > mLevels.size()) return;
  // An empty mLeftOut marks a drawn level, so `why` has to contain text for the level to stay out.
  mLevels[level - 1].mLeftOut = why;
  // Assigning a new vector gives the memory of the collected boxes back, which clear() would not
  // promise; mCount keeps its value.
  mLevels[level - 1].mBoxes = std::vector<cBox>();
}

size_t cSvgWriter::GetBoxCount(uint32_t level) const {
  // Counts the boxes held, not those added: after LeaveOut this is 0 while the legend still shows
  // the full count.
  return level >= 1 && level <= mLevels.size() ? mLevels[level - 1].mBoxes.size() : 0;
}

void cSvgWriter::AddPoint(double x, double y) {
  mPoints.push_back(x);
  mPoints.push_back(y);
}

void cSvgWriter::SetAxis(uint32_t axis, const std::string& title, const std::vector<cPictureAxis::cTick>& ticks) {
  if (axis < 2) mAxes[axis] = {title, ticks};
}

void cSvgWriter::AddLegendLine(const std::string& text) { mLegendLines.push_back(text); }

std::string cSvgWriter::ColourOf(uint32_t level) const {
  // Tested first, so in a picture of a single level that level has the leaf colour.
  if (level == mLevels.size()) return LEAF_COLOUR;
  // The eight colours repeat for deep trees: level 9 gives index 8 % 8 = 0, the colour of level 1.
  return INNER_COLOURS[(level - 1) % (sizeof INNER_COLOURS / sizeof INNER_COLOURS[0])];
}

std::string cSvgWriter::LevelName(uint32_t level) const {
  if (level == mLevels.size()) return "leaf boxes";
  return "level " + std::to_string(level) + " boxes";
}

std::string cSvgWriter::Render() const {
  // With the constants above the picture is 110 + 800 + 30 + 380 = 1320 pixels wide and 20 + 800 +
  // 64 = 884 high.
  const double width = LEFT + PLOT_SIZE + GAP + LEGEND_WIDTH;
  const double height = TOP + PLOT_SIZE + BOTTOM;
  std::string svg = Format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                           "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"14\">\n",
                           width, height, width, height);
  svg += Format("<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n", width, height);
  // Levels of many boxes under the shading, which under the dots, all under the levels of few boxes:
  // clusters stay dark however many fine boxes cross them, and the coarse boxes stay on top.
  RenderBoxes(svg, true);
  RenderDensity(svg);

  svg += std::string("<g fill=\"") + POINT_COLOUR + "\" fill-opacity=\"0.5\">\n";
  const double radius = mDensity != nullptr ? 0.9 : 1.2;  // over a shading the dots only mark single points
  for (size_t i = 0; i + 1 < mPoints.size(); i += 2) {
    svg += Format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\"/>\n", ToX(mPoints[i]), ToY(mPoints[i + 1]), radius);
  }
  svg += "</g>\n";

  RenderBoxes(svg, false);
  RenderAxes(svg);
  RenderLegend(svg);
  svg += "</svg>\n";
  return svg;
}

// Render calls this twice, and the size test sends each level that has boxes to exactly one of the
// passes. A level of 300 boxes is still coarse, one of 301 is fine; a left-out level holds no
// boxes and is skipped in both.
void cSvgWriter::RenderBoxes(std::string& svg, bool fine) const {
  for (uint32_t level = static_cast<uint32_t>(mLevels.size()); level >= 1; level--) {  // the deepest first
    const std::vector<cBox>& boxes = mLevels[level - 1].mBoxes;
    if (boxes.empty() || (boxes.size() > FINE_FROM) != fine) continue;
    // Coarse lines gain 0.8 pixels for each level above the leaves, up to the limit: of four
    // levels, the leaves get 0.6, level 2 gets 2.2 and level 1 gets 3.0.
    const double strokeWidth = fine ? FINE_STROKE : std::min(MAX_STROKE, 0.6 + 0.8 * (mLevels.size() - level));
    const double opacity = fine ? FINE_OPACITY : COARSE_OPACITY;
    svg += "<g fill=\"none\" stroke=\"" + ColourOf(level) + "\" stroke-width=\"" + Format("%.1f", strokeWidth) +
           "\" stroke-opacity=\"" + Format("%.2f", opacity) + "\">\n";
    for (const cBox& box : boxes) {
      // The corners may come in either order. An SVG rect starts at its top left, which is the
      // smallest x but the largest y, as ToY flips the axis.
      const double x = ToX(std::min(box.mX0, box.mX1)), y = ToY(std::max(box.mY0, box.mY1));
      const double w = std::max(MIN_EXTENT, ToX(std::max(box.mX0, box.mX1)) - x);
      const double h = std::max(MIN_EXTENT, ToY(std::min(box.mY0, box.mY1)) - y);
      svg += Format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n", x, y, w, h);
    }
    svg += "</g>\n";
  }
}

void cSvgWriter::RenderDensity(std::string& svg) const {
  if (mDensity == nullptr) return;
  const uint32_t cells = mDensity->GetCells();
  const double side = PLOT_SIZE / cells;
  // Indexed by the shade itself, so slot 0 stays empty. Collecting the rectangles by shade lets
  // each group state its colour and opacity once.
  std::vector<std::string> byShade(SHADES + 1);
  for (uint32_t row = 0; row < cells; row++) {
    for (uint32_t column = 0; column < cells;) {  // a run of cells of one shade is one rectangle
      const uint32_t shade = mDensity->ShadeOf(column, row, SHADES);
      uint32_t end = column + 1;
      while (end < cells && mDensity->ShadeOf(end, row, SHADES) == shade) end++;
      if (shade != 0) {
        // Row 0 is the lowest row of the grid, so it is drawn last from the top: with 4 cells a
        // side is 200 pixels and row 0 starts at 20 + 3 * 200 = 620.
        byShade[shade] += Format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
                                 LEFT + column * side, TOP + (cells - row - 1) * side, (end - column) * side, side);
      }
      column = end;
    }
  }
  for (uint32_t shade = 1; shade <= SHADES; shade++) {
    if (byShade[shade].empty()) continue;
    svg += Format("<g fill=\"%s\" fill-opacity=\"%.2f\">\n", DENSITY_COLOUR, Opacity(shade)) + byShade[shade] + "</g>\n";
  }
}

void cSvgWriter::RenderAxes(std::string& svg) const {
  svg += Format("<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"#999999\"/>\n",
                LEFT, TOP, PLOT_SIZE, PLOT_SIZE);
  // The tick lines and their labels need separate groups, because text would inherit the stroke
  // and get outlined letters.
  svg += "<g font-size=\"12\" stroke=\"#555555\">\n";
  for (const cPictureAxis::cTick& tick : mAxes[0].mTicks) {
    svg += Format("<line x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\"/>\n", ToX(tick.mFraction), TOP + PLOT_SIZE,
                  ToX(tick.mFraction), TOP + PLOT_SIZE + TICK);
  }
  for (const cPictureAxis::cTick& tick : mAxes[1].mTicks) {
    svg += Format("<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\"/>\n", LEFT - TICK, ToY(tick.mFraction), LEFT,
                  ToY(tick.mFraction));
  }
  svg += "</g>\n<g font-size=\"12\" fill=\"#333333\">\n";
  for (const cPictureAxis::cTick& tick : mAxes[0].mTicks) {
    svg += Text(ToX(tick.mFraction), TOP + PLOT_SIZE + TICK + 14, "middle", tick.mLabel);
  }
  for (const cPictureAxis::cTick& tick : mAxes[1].mTicks) {
    // The 4 pixels added to y lower the baseline so that the label sits about level with its tick.
    svg += Text(LEFT - TICK - 4, ToY(tick.mFraction) + 4, "end", tick.mLabel);
  }
  svg += "</g>\n";
  if (!mAxes[0].mTitle.empty()) svg += Text(LEFT + PLOT_SIZE / 2, TOP + PLOT_SIZE + 50, "middle", mAxes[0].mTitle);
  if (!mAxes[1].mTitle.empty()) {
    // The text is placed at the origin, turned there to read upwards, and only then moved to the
    // middle of the left side. The 18.0 has to be a double to match %.0f.
    svg += Format("<text x=\"0\" y=\"0\" text-anchor=\"middle\" transform=\"translate(%.0f %.0f) rotate(-90)\">", 18.0,
                  TOP + PLOT_SIZE / 2) +
           Escape(mAxes[1].mTitle) + "</text>\n";
  }
}

void cSvgWriter::RenderLegend(std::string& svg) const {
  const double legendX = LEFT + PLOT_SIZE + GAP;
  double y = TOP + 14;
  svg += "<g>\n";
  // Each row moves y on by 22, so the points' row below follows however many levels there are.
  for (uint32_t level = 1; level <= mLevels.size(); level++, y += 22) {
    const cLevel& drawn = mLevels[level - 1];
    svg += Format("<rect x=\"%.0f\" y=\"%.0f\" width=\"16\" height=\"12\" fill=\"none\" stroke-width=\"2\" ", legendX,
                  y - 11) +
           "stroke=\"" + ColourOf(level) + "\"/>\n";
    svg += Text(legendX + 24, y, "start",
                LevelName(level) + ": " + std::to_string(drawn.mCount) +
                    (drawn.mLeftOut.empty() ? "" : " (not drawn: " + drawn.mLeftOut + ")"));
  }
  svg += Format("<circle cx=\"%.0f\" cy=\"%.0f\" r=\"3\" ", legendX + 8, y - 5) + "fill=\"" + POINT_COLOUR + "\"/>\n";
  svg += Text(legendX + 24, y, "start",
              "points: " + std::to_string(mPoints.size() / 2) + " drawn of " + std::to_string(mPointTotal));
  if (mDensity != nullptr) {
    y += 28;
    svg += Text(legendX, y, "start", "points per cell of the shading:");
    y += 8;
    for (uint32_t step = 0; step < 4; step++) {
      // Swatches at the lightest, two middle and the darkest shade, labelled with the counts they stand for.
      const uint32_t shade = 1 + step * (SHADES - 1) / 3;
      const double x = legendX + step * 90;
      svg += Format("<rect x=\"%.0f\" y=\"%.0f\" width=\"20\" height=\"14\" fill=\"%s\" fill-opacity=\"%.2f\"/>\n", x, y,
                    DENSITY_COLOUR, Opacity(shade));
      svg += Text(x + 26, y + 12, "start",
                  (shade == SHADES ? "≥" : "~") + std::to_string(mDensity->TypicalCountOf(shade, SHADES)));
    }
    y += 14;
  }
  // Continues from wherever the rows above ended, so the lines move up when there is no shading
  // block.
  y += 34;
  for (const std::string& line : mLegendLines) {
    svg += Format("<text x=\"%.0f\" y=\"%.0f\">", legendX, y) + Escape(line) + "</text>\n";
    y += 20;
  }
  svg += "</g>\n";
}
