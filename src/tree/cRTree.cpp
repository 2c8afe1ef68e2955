/*
 * Builds a tree only from a header that passes validation, and lends its cache and header to node
 * walks.
 */
#include "tree/cRTree.h"

#include <new>

#include "validate/cHeaderValidator.h"

cRTree::cRTree(const cRTreeHeader& header) : cCommonRTree(header) {}

cRTree* cRTree::Build(const cRTreeHeader& header) {
  // Must precede the constructor, which takes a copy of the header and relies on its being valid.
  if (!cHeaderValidator::Validate(header)) return nullptr;
  try {
    return new cRTree(header);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int cRTree::PrintInfo() const { return mTreeHeader->PrintInfo(mCache.GetRowCount(), mCache.GetRowLength()); }

bool cRTree::WalkNodes(cNodeWalk::cVisitor& visitor) {
  if (!HasFile()) return visitor.Problem("the tree has no file");
  return cNodeWalk(mCache, *mTreeHeader).Run(visitor);
}

void cRTree::PrepareQuery(const cTuple&, const cTuple&) {}
