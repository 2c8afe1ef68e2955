// The visitor behind the single queries: collects the values, and the points when asked, of one query in
// the API's form. Runs without the GIL, so it touches nothing of Python.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct cResultCollector {
  size_t mPointLength = 0;  // words or bytes of one point; 0 keeps no points
  std::vector<int32_t> mValues;
  std::vector<uint64_t> mWords;
  std::vector<uint8_t> mBytes;

  static int Words(void* self, const uint64_t* point, int32_t value) {
    auto& collector = *static_cast<cResultCollector*>(self);
    collector.mValues.push_back(value);
    collector.mWords.insert(collector.mWords.end(), point, point + collector.mPointLength);
    return 0;
  }
  static int Bytes(void* self, const uint8_t* point, int32_t value) {
    auto& collector = *static_cast<cResultCollector*>(self);
    collector.mValues.push_back(value);
    collector.mBytes.insert(collector.mBytes.end(), point, point + collector.mPointLength);
    return 0;
  }
};
