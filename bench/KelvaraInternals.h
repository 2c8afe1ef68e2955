// What the benchmark does through the library's internal C++ interface because the flat C functions do
// not offer it: coordinates wider than 32 bits, the header's measurement switches, timers held as the index
// API holds them, the nearest-neighbour query, the bulk build, deletes and reads through a view of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelvara.h"

// Sets 32-bit word `word` (0 = lowest) of coordinate `index` of the item's point.
void SetCoordinateWord(kelvara_leafitem* item, uint32_t index, uint32_t word, uint32_t value);
// Switches the query and cache timers and counters of trees built from the header on or off.
void SetMeasurements(kelvara_header* header, bool on);
// The tree runs no timer from now on, whatever the header's switches say, as an index of the index API
// runs; its counters count on, and its files keep the switches.
void HoldTimers(kelvara_tree* tree);
// `values` := the values of the k points nearest to the item's point, by squared Euclidean distance.
void NearestValues(kelvara_tree* tree, kelvara_leafitem* point, uint32_t k, std::vector<int32_t>& values);
// The tree's read-only opens from now on read its cache misses from a view of up to `bytes` of the file, as
// an index opened with kv_options_set_map_bytes reads them (0: read calls).
void MapFile(kelvara_tree* tree, uint64_t bytes);
// Removes the items of the item's point and `value`; false when the tree refuses.
bool DeleteItem(kelvara_tree* tree, kelvara_leafitem* item, int32_t value);
