// The nearest-neighbour phase of a run: k = 1, 10 and 100 around random points of the workload's domain,
// after one untimed pass of the same points, timed per k and checked against a scan of every point (the
// same k distances; ties may pick other points).
#pragma once

#include <cstdint>
#include <sstream>

#include "BenchIndex.h"

// Runs `queries` queries at each k when the index answers nearest-neighbour queries, checking the first
// `verify` of each, and appends its figures to the result line; appends nothing when it does not.
void RunNearestPhase(BenchIndex& index, const Workload& workload, uint32_t queries, uint32_t verify,
                     std::ostringstream& line);
