// The SVG picture of an open tree: its boxes by level and a sample of its points in the first two
// dimensions, scaled to the root's box, with a legend of the tree's figures.
#pragma once

#include <string>

#include "cToolTree.h"

// At most this many points are drawn; larger trees show an even sample.
const uint64_t PICTURE_POINT_LIMIT = 20000;

// Writes the picture to `output` ("-": standard output). The exit status: EXIT_DAMAGED with `error` set
// when the tree cannot be walked, EXIT_IO when the file cannot be written.
int WriteTreePicture(cToolTree& tree, const std::string& output, std::string& error);
