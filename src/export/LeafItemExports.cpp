// Leaf item family of the exported interface: handles are cRTreeLeafItem and cRTreeHeader objects.
#include <new>

#include "header/cRTreeHeader.h"
#include "node/cRTreeLeafItem.h"
#include "common/cBitString.h"
#include "kelvara.h"

namespace {

cRTreeLeafItem* AsItem(kelvara_leafitem* item) { return reinterpret_cast<cRTreeLeafItem*>(item); }
kelvara_leafitem* AsHandle(cRTreeLeafItem* item) { return reinterpret_cast<kelvara_leafitem*>(item); }

// The header, or null when it has no space to bind an item to.
const cRTreeHeader* SpacedHeader(kelvara_header* header) {
  const cRTreeHeader* object = reinterpret_cast<const cRTreeHeader*>(header);
  return object != nullptr && object->GetSpaceDescriptor() != nullptr ? object : nullptr;
}

// The coordinate an index addresses (coordinate 0 when outside the dimension); null for an unbound item.
cBitString* CoordinateOf(kelvara_leafitem* item, int32_t index) {
  if (item == nullptr) return nullptr;
  cTuple& tuple = AsItem(item)->GetTuple();
  if (tuple.GetDimension() == 0) return nullptr;
  return &tuple.GetValue(static_cast<uint32_t>(index));
}

}  // namespace

KELVARA_API kelvara_leafitem* KELVARA_CALL f_leafitem(kelvara_header* header) {
  const cRTreeHeader* spaced = SpacedHeader(header);
  if (spaced == nullptr) return nullptr;
  try {
    return AsHandle(new cRTreeLeafItem(spaced));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

KELVARA_API kelvara_leafitem* KELVARA_CALL f_leafitem1(void) {
  try {
    return AsHandle(new cRTreeLeafItem());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

KELVARA_API void KELVARA_CALL f_leafitem_Resize(kelvara_leafitem* item, kelvara_header* header) {
  const cRTreeHeader* spaced = SpacedHeader(header);
  if (item == nullptr || spaced == nullptr) return;
  try {
    AsItem(item)->Resize(spaced);
  } catch (const std::bad_alloc&) {
    // The item keeps whatever coordinates it could be given; the host sets them before use anyway.
  }
}

KELVARA_API void KELVARA_CALL f_leafitem_GetTuple_GetValue_SetInt(kelvara_leafitem* item, int32_t index,
                                                                  int32_t value) {
  cBitString* coordinate = CoordinateOf(item, index);
  if (coordinate != nullptr) coordinate->SetInt(static_cast<uint32_t>(value));
}

KELVARA_API void KELVARA_CALL f_leafitem_GetTuple_GetValue_GenerateRandom(kelvara_leafitem* item, int32_t index) {
  cBitString* coordinate = CoordinateOf(item, index);
  if (coordinate != nullptr) coordinate->GenerateRandom();
}

KELVARA_API void KELVARA_CALL f_leafitem_delete(kelvara_leafitem* item) { delete AsItem(item); }
