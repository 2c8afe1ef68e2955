// cRTree::GetBounds: the root's entries hold their subtrees tightly (inserts widen a box only to the point
// they bring, deletes and splits shrink it to what is left), so their union is the points' own box.
#include "tree/cRTree.h"
#include "validate/cTreeLink.h"

bool cRTree::GetBounds(uint8_t* box, bool& empty, std::string& damage) {
  empty = true;
  const uint32_t link = static_cast<uint32_t>(mTreeHeader->mRootIndex);
  const uint32_t index = link & ~LEAF_FLAG;
  if (!cTreeLink::IsConsistent(*mTreeHeader, link, 0)) {
    mCache.MarkDamaged(index, "a link to it does not fit the node count or its level");
    damage = "node " + std::to_string(index) + ": " + mCache.GetLastDamage();
    return false;
  }
  const cNodeRecord* root = (link & LEAF_FLAG) != 0 ? mCache.PeekLeafNode(link) : mCache.PeekNode(link);
  if (root == nullptr) {
    damage = "node " + std::to_string(index) + ": " + mCache.GetLastDamage();
    return false;
  }
  empty = root->GetItemCount() == 0;
  if (!empty) root->GetBox(box);
  return true;
}
