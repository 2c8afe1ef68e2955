// The SVG picture of an open tree: a density shading of its points, a sample of them as dots, its boxes by
// level in two chosen dimensions, scaled to the root's box, with axes and a legend of the tree's figures.
// Its size is bounded whatever the tree holds: the shading is a grid, the dots and boxes are capped.
#pragma once

#include <string>
#include <vector>

#include "cToolTree.h"

// At most this many points are drawn as dots; larger trees show an even sample over a density shading.
const uint64_t PICTURE_POINT_LIMIT = 20000;
// Dots drawn over the shading, which carries the density itself.
const uint64_t PICTURE_SHADED_POINT_LIMIT = 5000;
// Boxes drawn at most: the deepest chosen levels are left out, and the legend says so, beyond it.
const uint64_t PICTURE_BOX_LIMIT = 50000;

// What the picture shows.
struct cPictureChoice {
  uint32_t mDimensions[2] = {0, 1};  // a one-dimensional tree draws its only dimension along the bottom
  std::vector<uint32_t> mLevels;     // box levels (1: the root's entries, the height: the leaves); empty: all
};

// Writes the picture to `output` ("-": standard output). The exit status: EXIT_USAGE when the choice does
// not fit the tree, EXIT_DAMAGED when the walk met damage (the picture, marked incomplete, is written),
// EXIT_IO when the file cannot be written; `error` says why.
int WriteTreePicture(cToolTree& tree, const cPictureChoice& choice, const std::string& output, std::string& error);
