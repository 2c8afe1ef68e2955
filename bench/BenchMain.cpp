// Runs one workload on one library and prints one JSON result line on standard output.
// Usage: bench_LIB --workload NAME [--order ORDER] [--n POINTS] [--dir DIR] [--seed S] [--point-queries Q]
//        [--small-queries Q] [--large-queries Q] [--verify K] [--cache-mib M] [--nearest-queries Q]
//        [--delete-percent P [--delete-limit D]] [library options...]
// With --delete-percent the run is the delete workload of DeletePhase.h.
// Exit codes: 0 done, 1 a library call failed or returned wrong values, 2 usage, 3 workload not supported.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "BenchIndex.h"
#include "BenchReport.h"
#include "DeletePhase.h"
#include "InsertionOrder.h"
#include "NearestPhase.h"

namespace {

// Writes to stderr, so that standard output carries nothing but a result line, and returns 2 so
// that a caller can end the run with `return Usage(...)`.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "bench_%s: %s\n", kBenchLibrary, problem.c_str());
  std::fprintf(stderr,
               "usage: bench_%s --workload NAME [--order ORDER] [--n POINTS] [--dir DIR] [--seed S] [--point-queries Q] "
               "[--small-queries Q] [--large-queries Q] [--verify K] [--cache-mib M] [--nearest-queries Q] "
               "[library options]\n",
               kBenchLibrary);
  return 2;
}

int Run(BenchOptions& options) {
  WorkloadRequest request;
  request.name = options.Take("workload", "");
  request.pointCount = uint64_t(options.TakeInt("n", 0));
  request.seed = uint64_t(options.TakeInt("seed", int64_t(request.seed)));
  request.pointQueries = uint32_t(options.TakeInt("point-queries", request.pointQueries));
  request.smallQueries = uint32_t(options.TakeInt("small-queries", request.smallQueries));
  request.largeQueries = uint32_t(options.TakeInt("large-queries", request.largeQueries));
  uint32_t verifySample = uint32_t(options.TakeInt("verify", 20));
  // MiB to bytes: the default 16 becomes 16 << 20 = 16777216.
  uint64_t cacheBytes = uint64_t(options.TakeInt("cache-mib", 16)) << 20;
  const uint32_t nearestQueries = uint32_t(options.TakeInt("nearest-queries", 0));
  std::string dir = options.Take("dir", ".");
  std::string order = options.Take("order", InsertionOrderNames()[0]);
  const int64_t deletePercent = options.TakeInt("delete-percent", -1);
  DeleteRequest deletes;
  deletes.limit = uint64_t(options.TakeInt("delete-limit", 0));
  deletes.seed = request.seed + 1;

  Workload w;
  std::string error;
  if (!GenerateWorkload(request, w, error) || !ApplyInsertionOrder(order, w, error)) return Usage(error);
  // Read before the index exists, so data_rss_kib is the peak that the workload alone caused,
  // including the second coordinate array a reordering holds for a while. The peak_rss_kib read at
  // the end can be set against it.
  int64_t dataRssKib = PeakRssKib();

  std::string reason;
  std::unique_ptr<BenchIndex> index = MakeBenchIndex(w, cacheBytes, options, reason);
  if (!index) {
    std::fprintf(stderr, "bench_%s: %s: not supported: %s\n", kBenchLibrary, w.name.c_str(), reason.c_str());
    return 3;
  }
  // Has to follow MakeBenchIndex, which takes the library's own options (Boost's --build, for
  // one); checked earlier, they would be refused as unknown.
  if (!options.Remaining().empty()) return Usage("unknown option --" + options.Remaining().begin()->first);

  std::string path = dir + "/" + kBenchLibrary + "-" + w.name;
  // The default -1 stands for "not given", while 0 still runs the delete workload, with no
  // deletes. RunDeletes builds, queries and prints its own result line, so nothing below applies
  // to such a run.
  if (deletePercent >= 0) {
    if (deletePercent > 100) return Usage("--delete-percent takes 0 to 100");
    deletes.percent = uint32_t(deletePercent);
    return RunDeletes(w, *index, path, deletes, verifySample);
  }
  index->Create(path);
  auto start = std::chrono::steady_clock::now();
  for (uint64_t i = 0; i < w.pointCount; i++) index->Insert(w.Point(i), Workload::Value(i));
  // Part of the timed span, because an index may leave work until here: a packed Boost index
  // builds its whole tree in Close. The file's size and digest are read afterwards, when
  // everything has been written.
  index->Close();
  double insertSeconds = Seconds(start);
  uint64_t fileBytes = index->FileBytes();
  uint64_t fileDigest = index->FileDigest();

  index->Open();
  auto find = [&](uint32_t i, std::vector<int32_t>& v) { index->Find(w.QueryPoint(i), v); };
  // Box corners lie one after another in a flat array, Dimension() numbers each: in 3-D, box 2
  // starts at 2 * 3 = 6. The size_t cast makes the product wider than 32 bits where size_t is.
  auto small = [&](uint32_t i, std::vector<int32_t>& v) {
    index->Query(&w.smallBoxes.low[size_t(i) * w.Dimension()], &w.smallBoxes.high[size_t(i) * w.Dimension()], v);
  };
  auto large = [&](uint32_t i, std::vector<int32_t>& v) {
    index->Query(&w.largeBoxes.low[size_t(i) * w.Dimension()], &w.largeBoxes.high[size_t(i) * w.Dimension()], v);
  };
  // All three timed passes come before the first Verify, so its repeated queries and full scans
  // cannot warm or disturb the caches between them.
  QueryTally points = RunQueries(w.PointQueryCount(), find);
  QueryTally smalls = RunQueries(w.smallBoxes.count, small);
  QueryTally larges = RunQueries(w.largeBoxes.count, large);

  Verify("point", w.PointQueryCount(), verifySample, find,
         [&](uint32_t i) { return w.ScanBox(w.QueryPoint(i), w.QueryPoint(i)); });
  Verify("small", w.smallBoxes.count, verifySample, small, [&](uint32_t i) {
    return w.ScanBox(&w.smallBoxes.low[size_t(i) * w.Dimension()], &w.smallBoxes.high[size_t(i) * w.Dimension()]);
  });
  Verify("large", w.largeBoxes.count, verifySample, large, [&](uint32_t i) {
    return w.ScanBox(&w.largeBoxes.low[size_t(i) * w.Dimension()], &w.largeBoxes.high[size_t(i) * w.Dimension()]);
  });
  std::ostringstream nearest;
  RunNearestPhase(*index, w, nearestQueries, verifySample, nearest);
  index->Close();

  std::ostringstream line;
  // With the default precision of 6 digits a rate of 1234567.8 would print as 1.23457e+06; with 10
  // it keeps its digits.
  line.precision(10);
  line << "{\"library\": " << JsonText(kBenchLibrary) << ", \"workload\": " << JsonText(w.name)
       << ", \"order\": " << JsonText(order)
       << ", \"n\": " << w.pointCount << ", \"dimension\": " << w.Dimension()
       << ", \"inserts_per_s\": " << PerSecond(w.pointCount, insertSeconds)
       << ", \"insert_seconds\": " << insertSeconds;
  PrintTally(line, "point", points);
  PrintTally(line, "small", smalls);
  PrintTally(line, "large", larges);
  line << nearest.str();
  // 16 hex digits and the terminator. The digest goes out as JSON text because many readers hold
  // numbers as doubles, which cannot represent every 64-bit value.
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(fileDigest));
  // Verify throws at the first mismatch, so reaching this point means that the sampled queries
  // passed. With 1000 queries of each kind and a sample of 20 the sum is 60; nearest queries are
  // not counted in it.
  line << ", \"file_bytes\": " << fileBytes << ", \"file_digest\": " << JsonText(digest) << ", \"peak_rss_kib\": " << PeakRssKib()
       << ", \"data_rss_kib\": " << dataRssKib << ", \"verified_queries\": "
       << std::min(w.PointQueryCount(), verifySample) + std::min(w.smallBoxes.count, verifySample) +
              std::min(w.largeBoxes.count, verifySample)
       << ", \"settings\": " << JsonText(index->Settings()) << "}";
  std::printf("%s\n", line.str().c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

// Taking an option removes it, which is what makes Remaining() the list of unknown ones. A second
// Take of the same name therefore gets the fallback.
std::string BenchOptions::Take(const std::string& name, const std::string& fallback) {
  auto found = mValues.find(name);
  if (found == mValues.end()) return fallback;
  std::string value = found->second;
  mValues.erase(found);
  return value;
}

// Empty text counts as not given. Base 0 makes stoll read the prefixes of C literals, so 0x10 is
// 16 and 010 is 8.
int64_t BenchOptions::TakeInt(const std::string& name, int64_t fallback) {
  std::string text = Take(name, "");
  if (text.empty()) return fallback;
  size_t used = 0;
  int64_t value = 0;
  try {
    value = std::stoll(text, &used, 0);
  } catch (const std::logic_error&) {
    used = 0;
  }
  // stoll stops at the first character it cannot use: for "20x" it has used 2 of 3, and the text
  // is refused. `used` is 0 when there was no number or it did not fit 64 bits, since both
  // exceptions are logic errors.
  if (used == 0 || used != text.size())
    throw std::invalid_argument("--" + name + " takes a number, not '" + text + "'");
  return value;
}

uint64_t FileBytes(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
}

uint64_t FileDigest(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return 0;
  uint64_t hash = 1469598103934665603ull;
  std::vector<char> block(1 << 16);
  // The last block is usually short: read then reports failure although bytes arrived, and
  // gcount() > 0 lets them into the hash. The next read delivers nothing and ends the loop.
  while (file.read(block.data(), std::streamsize(block.size())) || file.gcount() > 0) {
    for (std::streamsize i = 0; i < file.gcount(); i++) hash = (hash ^ uint8_t(block[size_t(i)])) * 1099511628211ull;
  }
  return hash;
}

int main(int argc, char** argv) {
  BenchOptions options;
  // Arguments are consumed in pairs, so a name without a value is refused, and a value may itself
  // begin with a dash, as in --seed -1. When a name is repeated, the last value wins.
  for (int i = 1; i < argc; i += 2) {
    std::string name = argv[i];
    if (name.rfind("--", 0) != 0 || i + 1 >= argc) return Usage("options come as --name value pairs");
    options.Set(name.substr(2), argv[i + 1]);
  }
  try {
    return Run(options);
  } catch (const BenchError& e) {
    std::fprintf(stderr, "bench_%s: error: %s\n", kBenchLibrary, e.what());
    return 1;
  } catch (const std::invalid_argument& e) {  // a malformed option value
    return Usage(e.what());
  }
}
