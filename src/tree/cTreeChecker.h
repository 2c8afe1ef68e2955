// Walks a tree through its node cache, without writing, and lists what breaks the tree's invariants:
// boxes that do not hold their subtrees, links of the wrong kind, level or range, nodes reached twice,
// overfull nodes, and header counts that differ from what the nodes hold. Survives any damaged file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class cRTree;

class cTreeChecker {
 public:
  // Problems listed at most; a last line says when more were found.
  static const uint32_t MAX_PROBLEMS = 100;

  explicit cTreeChecker(cRTree& tree) : mTree(tree) {}

  // Every problem found, in the order of a depth-first walk; empty for a sound tree.
  std::vector<std::string> FindProblems();
  // True for a sound tree; otherwise false, with the first problem in `firstProblem`.
  bool Check(std::string& firstProblem);

 private:
  cRTree& mTree;
};
