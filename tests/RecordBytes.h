// Byte images of records written to and read from memory streams, for record-layout tests.
#pragma once

#include <cstdint>
#include <vector>

#include "stream/cCharStream.h"

// The bytes written to `stream` so far.
inline std::vector<uint8_t> BytesOf(cCharStream& stream) {
  return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetLength());
}

// Makes `bytes` the content of `stream`, positioned for reading from its start.
inline void LoadBytes(cCharStream& stream, const std::vector<uint8_t>& bytes) {
  stream.SetPosition(0);
  if (!bytes.empty()) stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  stream.SetPosition(0);
}

// The record `object` writes, with the result of its Write.
template <class T>
std::vector<uint8_t> RecordOf(const T& object, bool* written = nullptr) {
  cCharStream stream;
  const bool ok = object.Write(&stream);
  if (written != nullptr) *written = ok;
  return BytesOf(stream);
}
