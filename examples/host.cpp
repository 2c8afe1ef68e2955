// A host of Kelvara's index API in C++17, using only kelvara_index.hpp and the shared library: it creates a
// tree file of a 3-D space whose first dimension is 40 bits wide, inserts points in one batch, asks box
// queries through a visitor, a count and a batch of boxes, closes, reopens the file read-only without being
// told its space and asks again. Usage: host_cpp [FILE] (default "host_cpp.tree"). Exits 0 when every call
// succeeded and every answer was right.
#include <cstdio>
#include <string>
#include <vector>

#include "kelvara_index.hpp"

namespace {

int failures = 0;

void Expect(bool condition, const std::string& what) {
  if (!condition) {
    std::fprintf(stderr, "host_cpp: %s\n", what.c_str());
    failures++;
  }
}

void ExpectOk(const kelvara::cStatus& status, const char* call) {
  Expect(status.Ok(), std::string(call) + ": " + status.Message());
}

const uint64_t WIDE = 1ull << 39;  // every point's first coordinate lies above 32 bits

// Point i: (WIDE + i, i % 100, i % 7), with value i.
std::vector<uint64_t> Point(uint64_t i) { return {WIDE + i, i % 100, i % 7}; }

// The values inside the box of the first coordinate from WIDE + low to WIDE + high, any second and third.
uint64_t Expected(uint64_t low, uint64_t high, uint64_t count) { return high < count ? high - low + 1 : count - low; }

void AskQueries(kelvara::cIndex& index, uint64_t count) {
  const std::vector<uint64_t> low = {WIDE + 10, 0, 0}, high = {WIDE + 19, 99, 6};
  uint64_t visited = 0;
  ExpectOk(index.Query(low, high,
                       [&](const uint64_t* point, int32_t value) {
                         Expect(point[0] == WIDE + static_cast<uint64_t>(value), "a point came back changed");
                         visited++;
                         return true;
                       }),
           "Query");
  Expect(visited == Expected(10, 19, count), "the visitor saw the wrong number of points");

  uint64_t counted = 0;
  ExpectOk(index.CountBox({WIDE, 0, 0}, {WIDE + 999, 99, 6}, counted), "CountBox");
  Expect(counted == count, "the count of every point is wrong");

  kelvara::cResults results;
  const std::vector<uint64_t> lows = {WIDE, 0, 0, WIDE + 100, 0, 0}, highs = {WIDE + 4, 99, 6, WIDE + 149, 99, 6};
  ExpectOk(index.QueryBatch(lows, highs, results), "QueryBatch");
  Expect(results.BoxCount() == 2, "the batch answered another number of boxes");
  if (results.BoxCount() == 2) {
    Expect(results.Offsets()[1] == 5 && results.Offsets()[2] == 55, "the batch's boxes hold the wrong results");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "host_cpp.tree";
  const uint64_t count = 500;

  kelvara::cOptions options;
  options.mOverwrite = true;
  kelvara::cIndex index;
  ExpectOk(kelvara::cIndex::Create(path, {40, 32, 8}, options, index), "Create");
  if (!index.IsOpen()) return 1;
  std::vector<uint64_t> points;
  std::vector<int32_t> values;
  for (uint64_t i = 0; i < count; i++) {
    const std::vector<uint64_t> point = Point(i);
    points.insert(points.end(), point.begin(), point.end());
    values.push_back(static_cast<int32_t>(i));
  }
  ExpectOk(index.InsertBatch(points, values), "InsertBatch");
  Expect(index.Count() == count, "the index does not count every point");
  AskQueries(index, count);
  ExpectOk(index.Close(), "Close");

  options.mReadOnly = true;
  ExpectOk(kelvara::cIndex::Open(path, options, index), "Open");
  if (!index.IsOpen()) return 1;
  Expect(index.Dimension() == 3 && index.Bits(0) == 40 && index.Bits(2) == 8, "the file's space came back changed");
  AskQueries(index, count);
  const kelvara::cStatus refused = index.Insert(Point(0), 0);
  Expect(refused.Code() == KV_READ_ONLY, "a read-only index took an insert");
  ExpectOk(index.Close(), "Close");

  if (failures == 0) std::printf("host_cpp: every call succeeded and every answer was right\n");
  return failures == 0 ? 0 : 1;
}
