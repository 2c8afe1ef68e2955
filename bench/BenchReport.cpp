#include "BenchReport.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>

#include "BenchIndex.h"

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Peak resident memory of this process image. getrusage's ru_maxrss also counts the peak of the image that
// exec replaced (the driver that started us), so Linux's per-image VmHWM comes first.
int64_t PeakRssKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs `query(i, values)` for i below `count` and sums what it returns.
QueryTally RunQueries(uint32_t count, const std::function<void(uint32_t, std::vector<int32_t>&)>& query) {
  QueryTally tally;
  tally.queries = count;
  std::vector<int32_t> values;
  auto start = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < count; i++) {
    query(i, values);
    tally.results += values.size();
    for (int32_t v : values) tally.valueSum += uint32_t(v);
  }
  tally.seconds = Seconds(start);
  return tally;
}

// Compares the first `sample` answers of `query` with a scan of all points: the same multiset of values.
void Verify(const char* kind, uint32_t count, uint32_t sample,
            const std::function<void(uint32_t, std::vector<int32_t>&)>& query,
            const std::function<std::vector<int32_t>(uint32_t)>& scan) {
  std::vector<int32_t> values;
  for (uint32_t i = 0; i < std::min(count, sample); i++) {
    query(i, values);
    std::vector<int32_t> expected = scan(i);
    std::sort(values.begin(), values.end());
    std::sort(expected.begin(), expected.end());
    if (values != expected) {
      std::ostringstream text;
      text << kind << " query " << i << " returned " << values.size() << " values, a scan finds " << expected.size();
      if (values.size() == expected.size()) text << " (same count, different values)";
      throw BenchError(text.str());
    }
  }
}

double PerSecond(uint64_t operations, double seconds) { return seconds > 0 ? double(operations) / seconds : 0; }

std::string JsonText(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

void PrintTally(std::ostringstream& line, const char* kind, const QueryTally& tally) {
  line << ", \"" << kind << "_qps\": " << PerSecond(tally.queries, tally.seconds) << ", \"" << kind
       << "_queries\": " << tally.queries << ", \"" << kind << "_results\": " << tally.results << ", \"" << kind
       << "_value_sum\": " << tally.valueSum;
}

