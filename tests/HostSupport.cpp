/*
 * Sizes headers and fills points through the exported functions.
 */
#include "HostSupport.h"

#include <cstddef>

kelvara_header* NewHostHeader(const std::vector<int32_t>& bitSizes, int32_t nodeSize) {
  kelvara_header* header = f_header();
  const int32_t dimension = static_cast<int32_t>(bitSizes.size());
  if (header == nullptr || f_header_CreateSpaceDescriptor(header, dimension, 0) == nullptr) {
    f_header_delete(header);
    return nullptr;
  }
  // The descriptor is created with bit size 0, so the real sizes have to be in place before the
  // item sizes are computed from the header.
  for (int32_t i = 0; i < dimension; i++) f_header_GetSpaceDescriptor_SetBitSize(header, i, bitSizes[i]);
  f_header_SetNodeItemSize(header, f_cRTreeItem_GetSize(header));
  f_header_SetLeafNodeItemSize(header, f_cRTreeLeafItem_GetSize(header));
  if (nodeSize == 0) {
    f_header_ComputeNodeSize(header);
  } else {
    f_header_SetNodeSize(header, nodeSize);
    f_header_ComputeNodeCapacity(header);
  }
  return header;
}

void SetPoint(kelvara_leafitem* item, const std::vector<uint32_t>& coordinates) {
  for (std::size_t i = 0; i < coordinates.size(); i++) {
    // Coordinates from 2^31 up pass as negative numbers with the same bits.
    f_leafitem_GetTuple_GetValue_SetInt(item, static_cast<int32_t>(i), static_cast<int32_t>(coordinates[i]));
  }
}
