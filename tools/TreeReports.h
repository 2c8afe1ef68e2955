// The tool's reports of an open tree, from the index API's figures: the tree statistics (info, demo) and
// the node cache counts of every query asked since the open (stats, demo), on standard output.
#pragma once

#include "cToolTree.h"

// The space, the layout, the node and item counts and the utilisation.
void PrintTreeReport(const cToolTree& tree);
// Sums and means per query of the cache counts of the queries since the tree was opened.
void PrintCacheReport(const cToolTree& tree);
