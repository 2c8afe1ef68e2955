#include "cSvgWriter.h"

#include <algorithm>
#include <cstdio>

namespace {

const double PLOT_SIZE = 800;     // pixels of the drawing's side
const double MARGIN = 20;
const double LEGEND_WIDTH = 360;
const double MIN_EXTENT = 0.6;    // pixels, so that flat boxes stay visible
const double MAX_STROKE = 3.0;    // pixels of the coarsest boxes' lines
const char* const LEAF_COLOUR = "#1f77b4";
const char* const INNER_COLOURS[] = {"#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b", "#e377c2", "#17becf",
                                     "#bcbd22"};
const char* const POINT_COLOUR = "#333333";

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

double ToX(double x) { return MARGIN + std::clamp(x, 0.0, 1.0) * PLOT_SIZE; }
double ToY(double y) { return MARGIN + (1.0 - std::clamp(y, 0.0, 1.0)) * PLOT_SIZE; }

template <class... tArgs>
std::string Format(const char* format, tArgs... arguments) {
  char text[200];
  std::snprintf(text, sizeof text, format, arguments...);
  return text;
}

}  // namespace

cSvgWriter::cSvgWriter(uint32_t levels) : mBoxes(levels) {}

void cSvgWriter::AddBox(uint32_t level, double x0, double y0, double x1, double y1) {
  if (level >= 1 && level <= mBoxes.size()) mBoxes[level - 1].push_back({x0, y0, x1, y1});
}

void cSvgWriter::AddPoint(double x, double y) {
  mPoints.push_back(x);
  mPoints.push_back(y);
}

void cSvgWriter::AddLegendLine(const std::string& text) { mLegendLines.push_back(text); }

std::string cSvgWriter::ColourOf(uint32_t level) const {
  if (level == mBoxes.size()) return LEAF_COLOUR;
  return INNER_COLOURS[(level - 1) % (sizeof INNER_COLOURS / sizeof INNER_COLOURS[0])];
}

std::string cSvgWriter::LevelName(uint32_t level) const {
  if (level == mBoxes.size()) return "leaf boxes";
  return "level " + std::to_string(level) + " boxes";
}

std::string cSvgWriter::Render() const {
  const double width = PLOT_SIZE + 2 * MARGIN + LEGEND_WIDTH;
  const double height = PLOT_SIZE + 2 * MARGIN;
  std::string svg = Format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                           "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"14\">\n",
                           width, height, width, height);
  svg += Format("<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n", width, height);
  svg += Format("<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"#999999\"/>\n",
                MARGIN, MARGIN, PLOT_SIZE, PLOT_SIZE);

  svg += std::string("<g fill=\"") + POINT_COLOUR + "\" fill-opacity=\"0.5\">\n";
  for (size_t i = 0; i + 1 < mPoints.size(); i += 2) {
    svg += Format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"1.2\"/>\n", ToX(mPoints[i]), ToY(mPoints[i + 1]));
  }
  svg += "</g>\n";

  // The leaves first, then the inner levels upwards, so that the coarser boxes stay on top.
  for (uint32_t level = static_cast<uint32_t>(mBoxes.size()); level >= 1; level--) {
    const double strokeWidth = std::min(MAX_STROKE, 0.6 + 0.8 * (mBoxes.size() - level));
    svg += "<g fill=\"none\" stroke=\"" + ColourOf(level) + "\" stroke-width=\"" + Format("%.1f", strokeWidth) +
           "\">\n";
    for (const cBox& box : mBoxes[level - 1]) {
      const double x = ToX(std::min(box.mX0, box.mX1)), y = ToY(std::max(box.mY0, box.mY1));
      const double w = std::max(MIN_EXTENT, ToX(std::max(box.mX0, box.mX1)) - x);
      const double h = std::max(MIN_EXTENT, ToY(std::min(box.mY0, box.mY1)) - y);
      svg += Format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n", x, y, w, h);
    }
    svg += "</g>\n";
  }

  const double legendX = PLOT_SIZE + 2 * MARGIN;
  double y = MARGIN + 14;
  svg += "<g>\n";
  for (uint32_t level = 1; level <= mBoxes.size(); level++, y += 22) {
    svg += Format("<rect x=\"%.0f\" y=\"%.0f\" width=\"16\" height=\"12\" fill=\"none\" stroke-width=\"2\" ", legendX,
                  y - 11) +
           "stroke=\"" + ColourOf(level) + "\"/>\n";
    svg += Format("<text x=\"%.0f\" y=\"%.0f\">", legendX + 24, y) +
           Escape(LevelName(level) + ": " + std::to_string(mBoxes[level - 1].size())) + "</text>\n";
  }
  svg += Format("<circle cx=\"%.0f\" cy=\"%.0f\" r=\"3\" ", legendX + 8, y - 5) + "fill=\"" + POINT_COLOUR + "\"/>\n";
  svg += Format("<text x=\"%.0f\" y=\"%.0f\">", legendX + 24, y) +
         Escape("points: " + std::to_string(mPoints.size() / 2) + " drawn of " + std::to_string(mPointTotal)) +
         "</text>\n";
  y += 34;
  for (const std::string& line : mLegendLines) {
    svg += Format("<text x=\"%.0f\" y=\"%.0f\">", legendX, y) + Escape(line) + "</text>\n";
    y += 20;
  }
  svg += "</g>\n</svg>\n";
  return svg;
}
