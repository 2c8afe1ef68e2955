// Walks a stored tree depth-first (the library's one node walk) through a node cache of its own over the
// file opened read-only, and hands every entry box and every point to a visitor. Damage (an unreadable
// node, a link of the wrong kind or beyond the node count, a node reached twice) stops the walk with the
// walk's message instead of a crash.
#pragma once

#include <cstdint>
#include <string>

#include "cCoordinate.h"
#include "header/cRTreeHeader.h"
#include "common/cTuple.h"

class cTreeWalker {
 public:
  class cVisitor {
   public:
    virtual ~cVisitor() = default;
    // The box of a child at `level` (1: an entry of the root); the deepest level holds the leaves.
    virtual void VisitBox(uint32_t level, const cTuple& low, const cTuple& high) = 0;
    virtual void VisitPoint(const cTuple& point, int32_t value) = 0;
  };

  // Visits the boxes down to `levels` below the root, and the points when that reaches the leaves.
  // `header` is the tree's header as stored in `path`.
  static bool Walk(const std::string& path, const cRTreeHeader& header, uint32_t levels, cVisitor& visitor,
                   std::string& error);
};

// The coordinate held by a tuple's number.
cCoordinate ToCoordinate(const cBitString& number);
