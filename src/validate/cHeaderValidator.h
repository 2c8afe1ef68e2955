// The checks a header passes before a tree is built from it, created with it or adopts it from a file:
// every figure the node records, the pools, the statistics and the cache are sized from must be one this
// library can run with, and the memory they need must stay within the limits of header/cLimits.h. Each
// boolean check has a companion that names the first check it fails as a short text (nullptr when it
// passes), for the reports of the tool and the tests.
#pragma once

#include <cstdint>

#include "header/cRTreeHeader.h"

class cHeaderValidator {
 public:
  // Space, item and node sizes, capacities, statistics sizes and the memory of pools and result buffer.
  static bool Validate(const cRTreeHeader& header);
  static const char* FindProblem(const cRTreeHeader& header);
  // The part of FindProblem that needs only the space descriptor and the header area size.
  static const char* FindSpaceProblem(const cRTreeHeader& header);
  // What only a stored tree must satisfy: magic, root and last index, node counts and height.
  static bool ValidateStored(const cRTreeHeader& header);
  static const char* FindStoredProblem(const cRTreeHeader& header);
  // A file of `fileSize` bytes holds the header area and a whole slot for every node the header counts, so
  // that no walk can reach more nodes than the file holds.
  static bool FitsTheFile(const cRTreeHeader& header, int64_t fileSize);
  // Magic and checksum of a raw header record as read from a file.
  static bool ValidateRecord(const uint8_t* record);
  static const char* FindRecordProblem(const uint8_t* record);
  // A cache geometry with slots whose nodes, sized for `header`, fit the cache memory limit.
  static bool ValidateCache(const cRTreeHeader& header, uint32_t rows, int32_t nodesPerRow);
  // Heap bytes of the pools and the query result buffer sized for `header`.
  static uint64_t EstimateTreeFootprint(const cRTreeHeader& header);
};
