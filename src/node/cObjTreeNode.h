// Root of the node classes, and the flag that marks leaves in child links and node records.
#pragma once

#include <cstdint>

// Bit 31 of a child link that refers to a leaf, and of the first word of a leaf's node record.
constexpr uint32_t LEAF_FLAG = 0x80000000u;

class cObjTreeNode {
 public:
  // Lets a holder release a node of any kind through this class.
  virtual ~cObjTreeNode() = default;
};
