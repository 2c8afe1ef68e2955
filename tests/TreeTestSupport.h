// Shared pieces of the storage tests: a small usable header and the bytes of a file.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "header/cRTreeHeader.h"
#include "node/cRTreeItem.h"
#include "node/cRTreeLeafItem.h"

// Two dimensions of 32 bits (inner items 16 bytes, leaf items 12), inner capacity 30: 604-byte nodes.
inline void MakeUsable(cRTreeHeader& header) {
  header.CreateSpaceDescriptor(2, 32);
  header.SetNodeItemSize(cRTreeItem::GetSize(&header));
  header.SetLeafNodeItemSize(cRTreeLeafItem::GetSize(&header));
  header.ComputeNodeSize();
}

inline std::vector<uint8_t> FileBytes(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) {
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}
