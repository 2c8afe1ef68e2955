// Insertion orders of a workload's points. Hosts often load points pre-sorted (by a space-filling key, by
// time, by grid cell); the order changes the tree an insertion builds and what building it costs, never
// the set of points or the answers to the queries. Values stay insertion numbers, so a point's value
// follows its new place.
#pragma once

#include <string>
#include <vector>

#include "Workload.h"

// The orders ApplyInsertionOrder knows, "random" (the order the points were generated in) first.
const std::vector<std::string>& InsertionOrderNames();
// Reorders the points of `workload`; the queries stay as they are. False with `error` set for an unknown
// order or one the workload's space does not take (Hilbert order is 2-D only).
bool ApplyInsertionOrder(const std::string& order, Workload& workload, std::string& error);
