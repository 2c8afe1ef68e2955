// Byte-level access to a memory stream for the record tests.
#pragma once

#include <cstdint>
#include <vector>

#include "stream/cCharStream.h"

using Bytes = std::vector<uint8_t>;

inline Bytes WrittenBytes(cCharStream& stream) {
  return Bytes(stream.GetBuffer(), stream.GetBuffer() + stream.GetLength());
}

// Leaves `bytes` in the stream, positioned for reading from the first one.
inline void Load(cCharStream& stream, const Bytes& bytes) {
  stream.SetPosition(0);
  if (!bytes.empty()) stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  stream.SetPosition(0);
}
