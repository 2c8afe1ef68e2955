// The record an item or a node writes, for the item and node record tests.
#pragma once

#include "RecordSupport.h"
#include "stream/cCharStream.h"

// The bytes `object` writes to a fresh memory stream, with the result of its Write.
template <class T>
Bytes RecordOf(const T& object, bool* written = nullptr) {
  cCharStream stream;
  const bool ok = object.Write(&stream);
  if (written != nullptr) *written = ok;
  return WrittenBytes(stream);
}
