// Readers beside a writer of one file: the writer inserts points and commits every 10,000, while 0, 1 or 4
// reader threads run box queries on one read-only index of the same file. Reports the writer's inserts per
// second (commits included) and the readers' queries per second, beside the readers' rate with no writer;
// now and then a reader's count is checked to be a commit's (a multiple of the commit size above the start). Threads stand for processes: every reader and the writer hold locks of their own on the file.
//
//   bench_readers [--smoke] [start points] [inserted points] [runs]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kelvara_index.h"

namespace {

typedef std::chrono::steady_clock tClock;

const uint64_t SIDE = 1u << 20;
const uint64_t BOX_SIDE = SIDE / 256;
const uint64_t COMMIT_EVERY = 10000;
const char* const FILE_NAME = "bench-readers.tree";

void Check(kv_status* status, const char* doing) {
  if (status == nullptr) return;
  std::fprintf(stderr, "%s: %s\n", doing, kv_status_message(status));
  std::exit(1);
}

double Since(tClock::time_point start) { return std::chrono::duration<double>(tClock::now() - start).count(); }

int CountResult(void* context, const uint64_t*, int32_t) {
  ++*static_cast<uint64_t*>(context);
  return 0;
}

std::vector<uint64_t> RandomPoints(size_t count, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<uint64_t> points(2 * count);
  for (uint64_t& word : points) word = random() % SIDE;
  return points;
}

// The start file: `count` points, built packed.
void Build(size_t count) {
  const std::vector<uint64_t> points = RandomPoints(count, 1);
  const std::vector<int32_t> values(count, 1);
  const uint32_t bits[] = {20, 20};
  kv_options* options = kv_options_new();
  kv_options_set_overwrite(options, 1);
  kv_options_set_fill(options, 0.7);
  Check(kv_build(FILE_NAME, 2, bits, count, points.data(), values.data(), options), "build");
  kv_options_free(options);
}

struct sFigures {
  double writerRate = 0;   // inserts per second, commits included; 0 without a writer
  double readerRate = 0;   // queries per second of all readers together
  uint64_t busy = 0;       // queries refused as busy
  uint64_t torn = 0;       // answers that were no whole commit (must stay 0)
};

// One run: `readers` threads query while the writer (when `inserts` > 0) inserts and commits, or for
// `seconds` without a writer.
sFigures RunOnce(int readers, size_t start, size_t inserts, double seconds) {
  Build(start);
  kv_options* readOptions = kv_options_new();
  kv_options_set_read_only(readOptions, 1);
  kv_index* reader = nullptr;
  if (readers > 0) Check(kv_open(FILE_NAME, readOptions, &reader), "open read-only");
  kv_options_free(readOptions);
  std::atomic<bool> done{false};
  std::atomic<uint64_t> queries{0}, busy{0}, torn{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < readers; r++) {
    threads.emplace_back([&, r] {
      std::mt19937_64 random(100 + r);
      uint64_t mine = 0;
      while (!done.load(std::memory_order_relaxed)) {
        uint64_t low[2], high[2];
        for (int d = 0; d < 2; d++) {
          low[d] = random() % (SIDE - BOX_SIDE);
          high[d] = low[d] + BOX_SIDE;
        }
        uint64_t found = 0;
        kv_status* status = kv_query(reader, low, high, 0, CountResult, &found, nullptr);
        if (status != nullptr && kv_status_code(status) == KV_BUSY) busy++;
        kv_status_free(status);
        // Now and then the count, which must be a commit's (the tests check whole answers).
        if (++mine % 256 == 0) {
          const uint64_t all = kv_count(reader);
          if (all < start || (all - start) % COMMIT_EVERY != 0) torn++;
        }
      }
      queries += mine;
    });
  }
  sFigures figures;
  const tClock::time_point began = tClock::now();
  if (inserts > 0) {
    kv_index* writer = nullptr;
    Check(kv_open(FILE_NAME, nullptr, &writer), "open read-write");
    const std::vector<uint64_t> points = RandomPoints(inserts, 2);
    for (size_t i = 0; i < inserts; i++) {
      Check(kv_insert(writer, &points[2 * i], 2), "insert");
      if ((i + 1) % COMMIT_EVERY == 0) Check(kv_flush(writer), "flush");
    }
    Check(kv_close(writer), "close");
    figures.writerRate = static_cast<double>(inserts) / Since(began);
  } else {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
  done = true;
  const double elapsed = Since(began);
  for (std::thread& thread : threads) thread.join();
  if (reader != nullptr) Check(kv_close(reader), "close read-only");
  figures.readerRate = static_cast<double>(queries.load()) / elapsed;
  figures.busy = busy;
  figures.torn = torn;
  return figures;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int first = smoke ? 2 : 1;
  const size_t start = argc > first ? std::strtoull(argv[first], nullptr, 10) : (smoke ? 20000 : 1000000);
  const size_t inserts = argc > first + 1 ? std::strtoull(argv[first + 1], nullptr, 10) : (smoke ? 20000 : 100000);
  const int runs = argc > first + 2 ? std::atoi(argv[first + 2]) : (smoke ? 1 : 3);
  std::printf("| readers | writer inserts/s (commit every %llu) | readers' box queries/s beside it | readers' "
              "queries/s alone | busy | torn |\n|---|---|---|---|---|---|\n",
              static_cast<unsigned long long>(COMMIT_EVERY));
  bool sound = true;
  for (int readers : {0, 1, 4}) {
    std::vector<double> writerRates, besideRates, aloneRates;
    uint64_t busy = 0, torn = 0;
    for (int run = 0; run < runs; run++) {
      const sFigures beside = RunOnce(readers, start, inserts, 0);
      writerRates.push_back(beside.writerRate);
      besideRates.push_back(beside.readerRate);
      busy += beside.busy;
      torn += beside.torn;
      if (readers > 0) aloneRates.push_back(RunOnce(readers, start, 0, smoke ? 0.2 : 2.0).readerRate);
    }
    sound = sound && torn == 0;
    std::printf("| %d | %.0f | %s | %s | %llu | %llu |\n", readers, Median(writerRates),
                readers > 0 ? std::to_string(static_cast<long long>(Median(besideRates))).c_str() : "-",
                readers > 0 ? std::to_string(static_cast<long long>(Median(aloneRates))).c_str() : "-",
                static_cast<unsigned long long>(busy), static_cast<unsigned long long>(torn));
  }
  std::remove(FILE_NAME);
  std::remove((std::string(FILE_NAME) + ".counter").c_str());
  return sound ? 0 : 1;
}
