// Reads the header area of a tree file (the 260-byte record and the space descriptor record) without
// opening the tree, so that the tool learns a file's space before it builds a tree object for it.
#pragma once

#include <string>

#include "header/cRTreeHeader.h"

class cStoredHeader {
 public:
  // Fills `header` from the file; false with `error` set when the file is missing, unreadable, held by a
  // writer, not a tree file, or its header area is damaged.
  static bool Read(const std::string& path, cRTreeHeader& header, std::string& error);
};
