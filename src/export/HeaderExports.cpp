// The header family and the item-size functions: handle translation only. No exception leaves here.
#include <new>

#include "header/cRTreeHeader.h"
#include "kelvara.h"

namespace {

// No larger space fits the largest header area.
const int32_t LARGEST_DIMENSION = KELVARA_MAX_DIMENSION(KELVARA_MAX_HEADER_AREA_SIZE);

// A handle is the address of the C++ object itself, so it must point to a live cRTreeHeader.
cRTreeHeader* AsHeader(kelvara_header* header) { return reinterpret_cast<cRTreeHeader*>(header); }

// A bit size brought into 0..KELVARA_MAX_BIT_SIZE, so that no coordinate is sized from a wild value.
int32_t ClampedBitSize(int32_t bitSize) {
  if (bitSize < 0) return 0;
  return bitSize > KELVARA_MAX_BIT_SIZE ? KELVARA_MAX_BIT_SIZE : bitSize;
}

// Bytes of a tuple record of the header's space; 0 for a header without a space.
uint32_t TupleBytes(kelvara_header* header) {
  const cSpaceDescriptor* space = AsHeader(header)->GetSpaceDescriptor();
  return space ? space->GetByteSum() : 0;
}

}  // namespace

extern "C" {

// Null when the memory for the object cannot be had; otherwise the caller ends its life with
// f_header_delete.
KELVARA_API kelvara_header* KELVARA_CALL f_header(void) {
  return reinterpret_cast<kelvara_header*>(new (std::nothrow) cRTreeHeader(0));
}

KELVARA_API kelvara_space* KELVARA_CALL f_header_CreateSpaceDescriptor(kelvara_header* header, int32_t dimension,
                                                                       int32_t bitSize) {
  // The sign is tested before the conversion to unsigned, where -1 would become 4294967295. A
  // dimension of 0 passes.
  if (header == nullptr || dimension < 0 || dimension > LARGEST_DIMENSION) return nullptr;
  try {
    return reinterpret_cast<kelvara_space*>(
        AsHeader(header)->CreateSpaceDescriptor(static_cast<uint32_t>(dimension), ClampedBitSize(bitSize)));
  } catch (const std::bad_alloc&) {
    // An exception must not cross the C boundary, so running out of memory is reported as null,
    // just like a refused argument.
    return nullptr;
  }
}

KELVARA_API int32_t KELVARA_CALL f_header_GetSpaceDescriptor_SetBitSize(kelvara_header* header, int32_t index,
                                                                        int32_t bitSize) {
  if (header == nullptr) return 0;
  cSpaceDescriptor* space = AsHeader(header)->GetSpaceDescriptor();
  // A negative index turns into a huge unsigned order, which SetBitSize ignores like any other
  // order outside the dimension.
  if (space) space->SetBitSize(static_cast<uint32_t>(index), ClampedBitSize(bitSize));
  // The index comes back even when no width was set, so the result does not confirm the change.
  return index;
}

// A null header, a header without a space and a space of dimension 0 all give 0.
KELVARA_API int32_t KELVARA_CALL f_header_GetSpaceDescriptor_GetDimension(kelvara_header* header) {
  const cSpaceDescriptor* space = header ? AsHeader(header)->GetSpaceDescriptor() : nullptr;
  return space ? static_cast<int32_t>(space->GetDimension()) : 0;
}

KELVARA_API int32_t KELVARA_CALL f_header_ComputeNodeSize(kelvara_header* header) {
  if (header == nullptr) return 0;
  return static_cast<int32_t>(AsHeader(header)->ComputeNodeSize());
}

KELVARA_API int32_t KELVARA_CALL f_header_ComputeNodeCapacity(kelvara_header* header) {
  if (header == nullptr) return 0;
  return static_cast<int32_t>(AsHeader(header)->ComputeNodeCapacity());
}

// As in the two setters below, the return value echoes the argument and does not show what the
// header made of it. A null header gives 0.
KELVARA_API int32_t KELVARA_CALL f_header_SetNodeSize(kelvara_header* header, int32_t bytes) {
  if (header == nullptr) return 0;
  AsHeader(header)->SetNodeSize(static_cast<uint32_t>(bytes));
  return bytes;
}

KELVARA_API int32_t KELVARA_CALL f_header_SetNodeItemSize(kelvara_header* header, int32_t bytes) {
  if (header == nullptr) return 0;
  AsHeader(header)->SetNodeItemSize(static_cast<uint32_t>(bytes));
  return bytes;
}

KELVARA_API int32_t KELVARA_CALL f_header_SetLeafNodeItemSize(kelvara_header* header, int32_t bytes) {
  if (header == nullptr) return 0;
  AsHeader(header)->SetLeafNodeItemSize(static_cast<uint32_t>(bytes));
  return bytes;
}

// Deleting null does nothing. Any other handle is invalid afterwards and must not be passed in
// again.
KELVARA_API void KELVARA_CALL f_header_delete(kelvara_header* header) { delete AsHeader(header); }

// Two tuple records: with three 12-bit dimensions a tuple takes 3 * 2 = 6 bytes and the item 12.
// Without a space the result is 0.
KELVARA_API int32_t KELVARA_CALL f_cRTreeItem_GetSize(kelvara_header* header) {
  if (header == nullptr) return 0;
  return static_cast<int32_t>(2 * TupleBytes(header));
}

// One tuple record and 4 more bytes: two 32-bit dimensions give 8 + 4 = 12. A header without a
// space gives 4, but a null header 0.
KELVARA_API int32_t KELVARA_CALL f_cRTreeLeafItem_GetSize(kelvara_header* header) {
  if (header == nullptr) return 0;
  return static_cast<int32_t>(TupleBytes(header) + 4);
}

// A constant that depends on no header, unlike the record size from f_cRTreeLeafItem_GetSize; the
// two must not be interchanged.
KELVARA_API int32_t KELVARA_CALL f_cRTreeLeafItem_size(void) { return 24; }

}  // extern "C"
