// What the rollback journal costs: inserts per second and flush latency with and without it, for caches of
// several sizes, on a tree that is already committed (so that inserts overwrite committed slots).
//
//   kelvara_journal_cost [base points] [measured points] [points per flush] [repeats]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cJournal.h"
#include "cRTree.h"
#include "cRTreeHeader.h"
#include "cRTreeItem.h"
#include "cRTreeLeafItem.h"

namespace {

typedef std::chrono::steady_clock tClock;

struct sCache {
  const char* label;
  uint32_t rows;
  int32_t nodesPerRow;
};
const sCache kCaches[] = {{"tiny (H=3, N=1)", 3, 1}, {"small (H=20, N=2)", 20, 2}, {"large (H=1000, N=6)", 1000, 6}};

struct sFigures {
  double insertsPerSecond;
  double meanFlushMs;
  double maxFlushMs;
};

double Seconds(tClock::duration duration) { return std::chrono::duration<double>(duration).count(); }

void MakeHeader(cRTreeHeader& header) {
  header.CreateSpaceDescriptor(2, 32);
  header.SetNodeItemSize(cRTreeItem::GetSize(&header));
  header.SetLeafNodeItemSize(cRTreeLeafItem::GetSize(&header));
  header.ComputeNodeSize();
}

void Insert(cRTree& tree, cRTreeLeafItem& item, std::mt19937& random, int32_t value) {
  item.GetTuple().GetValue(0).SetInt(static_cast<uint32_t>(random()));
  item.GetTuple().GetValue(1).SetInt(static_cast<uint32_t>(random()));
  item.mData = value;
  if (!tree.Insert(item)) {
    std::fprintf(stderr, "insert failed\n");
    std::exit(1);
  }
}

// One run: a committed tree of `base` points, then `measured` inserts with a flush every `perFlush`.
sFigures Run(const sCache& cache, bool journal, uint32_t base, uint32_t measured, uint32_t perFlush, uint32_t seed) {
  const char* name = "cost.kv";
  cRTreeHeader header;
  MakeHeader(header);
  std::unique_ptr<cRTree> tree(cRTree::Build(header));
  cRTreeLeafItem item;
  std::mt19937 random(seed);
  cJournal::SetEnabled(journal);
  if (!tree || !tree->Create(name, cache.rows, cache.nodesPerRow)) std::exit(1);
  item.Resize(tree->GetHeader());
  for (uint32_t i = 0; i < base; i++) Insert(*tree, item, random, static_cast<int32_t>(i));
  if (!tree->Close() || !tree->Open(name, false, cache.rows, cache.nodesPerRow)) std::exit(1);
  item.Resize(tree->GetHeader());

  std::vector<double> flushes;
  const tClock::time_point start = tClock::now();
  for (uint32_t i = 0; i < measured; i++) {
    Insert(*tree, item, random, static_cast<int32_t>(base + i));
    if ((i + 1) % perFlush == 0) {
      const tClock::time_point before = tClock::now();
      if (!tree->Flush()) std::exit(1);
      flushes.push_back(Seconds(tClock::now() - before) * 1000.0);
    }
  }
  const double elapsed = Seconds(tClock::now() - start);
  tree->Close();
  std::remove(name);
  cJournal::SetEnabled(true);
  double sum = 0;
  for (double ms : flushes) sum += ms;
  return {measured / elapsed, flushes.empty() ? 0 : sum / flushes.size(),
          flushes.empty() ? 0 : *std::max_element(flushes.begin(), flushes.end())};
}

// The run with the median insert rate of `repeats`.
sFigures Median(const sCache& cache, bool journal, uint32_t base, uint32_t measured, uint32_t perFlush,
                uint32_t repeats) {
  std::vector<sFigures> runs;
  for (uint32_t r = 0; r < repeats; r++) runs.push_back(Run(cache, journal, base, measured, perFlush, 7 + r));
  std::sort(runs.begin(), runs.end(),
            [](const sFigures& a, const sFigures& b) { return a.insertsPerSecond < b.insertsPerSecond; });
  return runs[runs.size() / 2];
}

uint32_t Argument(int argc, char** argv, int index, uint32_t fallback) {
  return argc > index ? static_cast<uint32_t>(std::strtoul(argv[index], nullptr, 10)) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t base = Argument(argc, argv, 1, 50000);
  const uint32_t measured = Argument(argc, argv, 2, 20000);
  const uint32_t perFlush = std::max(1u, Argument(argc, argv, 3, 1000));
  const uint32_t repeats = std::max(1u, Argument(argc, argv, 4, 3));
  std::printf("base %u points, %u measured inserts, a flush every %u, median of %u runs\n\n", base, measured, perFlush,
              repeats);
  std::printf("| cache | journal | inserts/s | mean flush ms | max flush ms |\n|---|---|---|---|---|\n");
  for (const sCache& cache : kCaches) {
    const sFigures without = Median(cache, false, base, measured, perFlush, repeats);
    const sFigures with = Median(cache, true, base, measured, perFlush, repeats);
    std::printf("| %s | off | %.0f | %.2f | %.2f |\n", cache.label, without.insertsPerSecond, without.meanFlushMs,
                without.maxFlushMs);
    std::printf("| %s | on | %.0f (%+.1f%%) | %.2f | %.2f |\n", cache.label, with.insertsPerSecond,
                (with.insertsPerSecond / without.insertsPerSecond - 1) * 100, with.meanFlushMs, with.maxFlushMs);
    std::fflush(stdout);
  }
  return 0;
}
