// Root of the tree item classes. Items are held by value in node objects and pools, never deleted
// through this class.
#pragma once

class cObjTreeItem {
 protected:
  cObjTreeItem() = default;
  cObjTreeItem(const cObjTreeItem&) = default;
  cObjTreeItem& operator=(const cObjTreeItem&) = default;
  ~cObjTreeItem() = default;
};
