/*
 * Instantiates the template here, so users need only its header.
 */
#include "tree/cPersistentTree.h"

#include "tree/cPersistentTree.inl"

template class cPersistentTree<cRTreeItem, cRTreeLeafItem, tInnerNode, cRTreeLeafNode>;
