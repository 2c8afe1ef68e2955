// What a host does again and again, through the exports only: shared by the tests, the fuzz targets and
// the soak benchmark.
#pragma once

#include <cstdint>
#include <vector>

#include "kelvara.h"

// A header for one bit size per dimension, sized as a host sizes it: from the default inner capacity when
// `nodeSize` is 0, else from the node size. Null when the exports refuse the space.
kelvara_header* NewHostHeader(const std::vector<int32_t>& bitSizes, int32_t nodeSize);

// Sets the lowest word of every coordinate of `item`, in dimension order.
void SetPoint(kelvara_leafitem* item, const std::vector<uint32_t>& coordinates);
