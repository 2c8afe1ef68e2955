// The pieces of a result line that every benchmark run shares: timing, query tallies, peak memory and the
// JSON text of the line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

struct QueryTally {
  uint32_t queries = 0;
  uint64_t results = 0;
  uint64_t valueSum = 0;  // sum of the values as unsigned 32-bit numbers, a checksum beside the count
  double seconds = 0;
};

double Seconds(std::chrono::steady_clock::time_point start);
// Peak resident memory of this process image.
int64_t PeakRssKib();
// Runs `query(i, values)` for i below `count` and sums what it returns.
QueryTally RunQueries(uint32_t count, const std::function<void(uint32_t, std::vector<int32_t>&)>& query);
// Compares the first `sample` answers of `query` with `scan`: the same multiset of values; throws BenchError.
void Verify(const char* kind, uint32_t count, uint32_t sample,
            const std::function<void(uint32_t, std::vector<int32_t>&)>& query,
            const std::function<std::vector<int32_t>(uint32_t)>& scan);
double PerSecond(uint64_t operations, double seconds);
std::string JsonText(const std::string& text);
// Appends the tally's fields, each name prefixed with `kind`.
void PrintTally(std::ostringstream& line, const char* kind, const QueryTally& tally);
