// Queries on one read-only index from 1, 2, 4 and 8 threads: box and point queries per second, and each
// rate against the one-thread rate times the threads (the scaling). The tree is cached: every thread's
// tree holds the file after an untimed pass. Queries per second of the process's CPU time tell what the
// threads cost one another (contention, shared caches) apart from cores that other programs take.
//
//   bench_threads [--smoke] [--lease MICROSECONDS | --readers-only] [points] [queries per thread] [runs]
//
// --lease sets the read lease of the index (kv_options_set_read_lease); --readers-only opens it keeping
// writers out, so that its queries take no lock at all.
#include <time.h>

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

void Check(kv_status* status, const char* doing) {
  if (status == nullptr) return;
  std::fprintf(stderr, "%s: %s\n", doing, kv_status_message(status));
  std::exit(1);
}

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

int SumValues(void* context, const uint64_t*, int32_t value) {
  *static_cast<int64_t*>(context) += value;
  return 0;
}

struct cWorkload {
  std::vector<uint64_t> mPoints;  // stored, two words each
  std::vector<uint64_t> mLows;    // query boxes, two words each
  std::vector<uint64_t> mHighs;
};

const uint64_t SIDE = 1u << 20;  // coordinates below this
const uint64_t BOX_SIDE = SIDE / 256;  // about 15 points a box at 10^6 points

cWorkload MakeWorkload(size_t points, size_t queries) {
  std::mt19937_64 random(7);
  cWorkload work;
  for (size_t i = 0; i < 2 * points; i++) work.mPoints.push_back(random() % SIDE);
  for (size_t q = 0; q < queries; q++) {
    for (int d = 0; d < 2; d++) {
      const uint64_t low = random() % (SIDE - BOX_SIDE);
      work.mLows.push_back(low);
      work.mHighs.push_back(low + BOX_SIDE);
    }
  }
  return work;
}

struct cRates {
  double mWall;  // queries per second
  double mCpu;   // queries per second of CPU time
};

// Every thread runs its `queries` queries (box or point) from its own offset.
cRates Run(kv_index* index, const cWorkload& work, size_t threads, size_t queries, bool boxes, int64_t& checksum) {
  std::atomic<size_t> ready{0};
  std::atomic<bool> go{false};
  std::vector<int64_t> sums(threads, 0);
  std::vector<std::thread> running;
  for (size_t t = 0; t < threads; t++) {
    running.emplace_back([&, t] {
      ready++;
      while (!go) std::this_thread::yield();
      const size_t points = work.mPoints.size() / 2;
      int64_t sum = 0;  // on this thread's stack: neighbours in `sums` would share a cache line
      for (size_t i = 0; i < queries; i++) {
        const size_t q = (i + t * 7919) % queries;
        kv_status* status = boxes ? kv_query(index, &work.mLows[2 * q], &work.mHighs[2 * q], 0, SumValues, &sum, nullptr)
                                  : kv_find(index, &work.mPoints[2 * ((q * 104729) % points)], 0, SumValues, &sum, nullptr);
        Check(status, "query");
      }
      sums[t] = sum;
    });
  }
  while (ready < threads) std::this_thread::yield();
  const tClock::time_point start = tClock::now();
  const double cpuStart = CpuSeconds();
  go = true;
  for (std::thread& thread : running) thread.join();
  const double seconds = std::chrono::duration<double>(tClock::now() - start).count();
  const double cpu = CpuSeconds() - cpuStart;
  checksum = 0;
  for (int64_t sum : sums) checksum += sum;
  const double total = static_cast<double>(threads * queries);
  return {total / seconds, total / cpu};
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  int first = smoke ? 2 : 1;
  bool readersOnly = false;
  long lease = -1;  // the default
  if (argc > first && std::strcmp(argv[first], "--readers-only") == 0) {
    readersOnly = true;
    first++;
  } else if (argc > first + 1 && std::strcmp(argv[first], "--lease") == 0) {
    lease = std::atol(argv[first + 1]);
    first += 2;
  }
  const size_t points = argc > first ? std::strtoull(argv[first], nullptr, 10) : smoke ? 20000 : 1000000;
  const size_t queries = argc > first + 1 ? std::strtoull(argv[first + 1], nullptr, 10) : smoke ? 200 : 100000;
  const int runs = argc > first + 2 ? std::atoi(argv[first + 2]) : smoke ? 1 : 5;
  const cWorkload work = MakeWorkload(points, queries);
  const std::string path = "bench_threads.tree";

  kv_options* options = kv_options_new();
  kv_options_set_overwrite(options, 1);
  kv_options_set_cache_bytes(options, 64ull << 20);  // per tree: the whole file
  const uint32_t bits[] = {20, 20};
  kv_index* index = nullptr;
  Check(kv_create(path.c_str(), 2, bits, options, &index), "create");
  std::vector<int32_t> values(points);
  for (size_t i = 0; i < points; i++) values[i] = static_cast<int32_t>(i % 1000);
  Check(kv_insert_batch(index, points, work.mPoints.data(), values.data(), nullptr), "insert");
  Check(kv_close(index), "close");
  kv_options_set_read_only(options, 1);
  kv_options_set_readers_only(options, readersOnly ? 1 : 0);
  if (lease >= 0) kv_options_set_read_lease(options, static_cast<uint32_t>(lease));
  Check(kv_open(path.c_str(), options, &index), "open");
  kv_options_free(options);

  std::printf("%zu points, %zu queries per thread, median of %d runs, %u hardware threads, %s\n", points, queries,
              runs, std::thread::hardware_concurrency(),
              readersOnly ? "readers only (no lock)"
                          : lease < 0 ? "default read lease" : ("read lease " + std::to_string(lease) + " us").c_str());
  std::printf("| kind | threads | queries/s | x one thread | scaling (x / threads) | queries/CPU-s | x one thread |\n"
              "|---|---|---|---|---|---|---|\n");
  for (int kind = 0; kind < 2; kind++) {
    cRates one{0, 0};
    int64_t expected = 0;
    for (size_t threads : {1, 2, 4, 8}) {
      int64_t checksum = 0;
      Run(index, work, threads, queries, kind == 0, checksum);  // each thread's tree caches what it reads
      std::vector<double> walls;
      std::vector<double> cpus;
      for (int r = 0; r < runs; r++) {
        const cRates rates = Run(index, work, threads, queries, kind == 0, checksum);
        walls.push_back(rates.mWall);
        cpus.push_back(rates.mCpu);
      }
      std::sort(walls.begin(), walls.end());
      std::sort(cpus.begin(), cpus.end());
      const cRates rate{walls[walls.size() / 2], cpus[cpus.size() / 2]};
      if (threads == 1) {
        one = rate;
        expected = checksum;
      } else if (checksum != expected * static_cast<int64_t>(threads)) {
        std::fprintf(stderr, "%zu threads answered differently from one\n", threads);
        return 1;
      }
      std::printf("| %s | %zu | %.0f | %.2f | %.2f | %.0f | %.2f |\n", kind == 0 ? "box" : "point", threads, rate.mWall,
                  rate.mWall / one.mWall, rate.mWall / one.mWall / static_cast<double>(threads), rate.mCpu,
                  rate.mCpu / one.mCpu);
    }
  }
  Check(kv_close(index), "close");
  std::remove(path.c_str());
  std::remove((path + ".counter").c_str());  // the commit counter its writer left beside it
  return 0;
}
