// Points as a host hands them over: in the word form or in the byte form, point after point.
#pragma once

#include <cstdint>

struct cPointArray {
  const uint64_t* mWords = nullptr;  // D words per point, or null
  const uint8_t* mBytes = nullptr;   // point-bytes bytes per point, when mWords is null

  static cPointArray Words(const uint64_t* words) { return {words, nullptr}; }
  static cPointArray Bytes(const uint8_t* bytes) { return {nullptr, bytes}; }
  bool IsNull() const { return mWords == nullptr && mBytes == nullptr; }
};
