// The visitor behind Tree.bounds: the smallest and the largest coordinate of every dimension over all
// points visited, in the API's form (a word per coordinate, or the byte form's little-endian coordinates).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct cBoundsCollector {
  std::vector<size_t> mOffsets;  // byte form: where each coordinate starts, and one past the last
  bool mEmpty = true;
  std::vector<uint64_t> mLowWords, mHighWords;
  std::vector<uint8_t> mLowBytes, mHighBytes;

  static int Words(void* self, const uint64_t* point, int32_t) {
    auto& bounds = *static_cast<cBoundsCollector*>(self);
    if (bounds.mEmpty) {
      bounds.mLowWords.assign(point, point + bounds.mLowWords.size());
      bounds.mHighWords = bounds.mLowWords;
      bounds.mEmpty = false;
    }
    for (size_t c = 0; c < bounds.mLowWords.size(); ++c) {
      if (point[c] < bounds.mLowWords[c]) bounds.mLowWords[c] = point[c];
      if (point[c] > bounds.mHighWords[c]) bounds.mHighWords[c] = point[c];
    }
    return 0;
  }

  static int Bytes(void* self, const uint8_t* point, int32_t) {
    auto& bounds = *static_cast<cBoundsCollector*>(self);
    if (bounds.mEmpty) {
      bounds.mLowBytes.assign(point, point + bounds.mOffsets.back());
      bounds.mHighBytes = bounds.mLowBytes;
      bounds.mEmpty = false;
    }
    for (size_t c = 0; c + 1 < bounds.mOffsets.size(); ++c) {
      const size_t from = bounds.mOffsets[c], length = bounds.mOffsets[c + 1] - from;
      if (Compare(point + from, &bounds.mLowBytes[from], length) < 0)
        std::memcpy(&bounds.mLowBytes[from], point + from, length);
      if (Compare(point + from, &bounds.mHighBytes[from], length) > 0)
        std::memcpy(&bounds.mHighBytes[from], point + from, length);
    }
    return 0;
  }

  // Two little-endian numbers of `length` bytes, from the most significant byte down.
  static int Compare(const uint8_t* a, const uint8_t* b, size_t length) {
    for (size_t i = length; i-- > 0;) {
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
  }
};
