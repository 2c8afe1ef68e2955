// What the rollback journal costs: inserts per second and flush latency with and without it, for caches of
// several sizes, on a tree that is already committed (so that inserts overwrite committed slots).
//
//   kelvara_journal_cost [base points] [measured points] [points per flush] [repeats] [tiny|small|large]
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

#include "ProgramArguments.h"
#include "journal/cJournal.h"
#include "tree/cRTree.h"
#include "header/cRTreeHeader.h"
#include "node/cRTreeItem.h"
#include "node/cRTreeLeafItem.h"

namespace {

// Monotonic, so a change of the system time during a run cannot distort a measured interval.
typedef std::chrono::steady_clock tClock;

// `name` is what the fifth program argument is matched against, `label` is what the table shows,
// and the two numbers go unchanged to the tree's Create and Open.
struct sCache {
  const char* name;
  const char* label;
  uint32_t rows;
  int32_t nodesPerRow;
};
const sCache kCaches[] = {{"tiny", "tiny (H=3, N=1)", 3, 1},
                          {"small", "small (H=20, N=2)", 20, 2},
                          {"large", "large (H=1000, N=6)", 1000, 6}};

struct sFigures {
  double insertsPerSecond;     // flushes included
  double insertOnlyPerSecond;  // the time of the flushes left out
  double meanFlushMs;
  double maxFlushMs;
};

double Seconds(tClock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Order matters: the item sizes are computed from the header, so the space descriptor comes first,
// and the node size follows once both item sizes are set.
void MakeHeader(cRTreeHeader& header) {
  header.CreateSpaceDescriptor(2, 32);
  header.SetNodeItemSize(cRTreeItem::GetSize(&header));
  header.SetLeafNodeItemSize(cRTreeLeafItem::GetSize(&header));
  header.ComputeNodeSize();
}

// Takes two draws from `random` per point, so equal seeds give equal point sequences. The caller's
// item is reused and must already be sized for the tree. A failed insert ends the program, as a
// rate over missing points would mean nothing.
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
  // The process id keeps benchmarks running at the same time in one directory off each other's
  // file.
  const std::string file = "journal-cost-" + std::to_string(getpid()) + ".kv";
  const char* name = file.c_str();
  cRTreeHeader header;
  MakeHeader(header);
  std::unique_ptr<cRTree> tree(cRTree::Build(header));
  cRTreeLeafItem item;
  std::mt19937 random(seed);
  // Set before Create, so the base tree is built under the same setting as the measured inserts.
  cJournal::SetEnabled(journal);
  if (!tree || !tree->Create(name, cache.rows, cache.nodesPerRow)) std::exit(1);
  item.Resize(tree->GetHeader());
  for (uint32_t i = 0; i < base; i++) Insert(*tree, item, random, static_cast<int32_t>(i));
  // Closing and reopening ends the base build before the clock starts; the cache shape stays the
  // same.
  if (!tree->Close() || !tree->Open(name, false, cache.rows, cache.nodesPerRow)) std::exit(1);
  item.Resize(tree->GetHeader());

  std::vector<double> flushes;
  double flushSeconds = 0;
  const tClock::time_point start = tClock::now();
  for (uint32_t i = 0; i < measured; i++) {
    Insert(*tree, item, random, static_cast<int32_t>(base + i));
    // With 2500 measured inserts and 1000 per flush, flushes follow inserts 1000 and 2000; the
    // last 500 are left to Close, outside the measured time.
    if ((i + 1) % perFlush == 0) {
      const tClock::time_point before = tClock::now();
      if (!tree->Flush()) std::exit(1);
      flushes.push_back(Seconds(tClock::now() - before) * 1000.0);
      flushSeconds += flushes.back() / 1000.0;
    }
  }
  // Read before Close and the file's removal, so neither counts.
  const double elapsed = Seconds(tClock::now() - start);
  tree->Close();
  std::remove(name);
  cJournal::SetEnabled(true);
  double sum = 0;
  for (double ms : flushes) sum += ms;
  // For example, 20000 inserts in 2.0 s, of which 0.5 s went to flushes, give 10000 and about
  // 13333 per second. A run too short for a flush reports 0 for both latencies.
  return {measured / elapsed, measured / (elapsed - flushSeconds), flushes.empty() ? 0 : sum / flushes.size(),
          flushes.empty() ? 0 : *std::max_element(flushes.begin(), flushes.end())};
}

// Medians of `repeats` runs of each kind; the runs with and without the journal alternate, so that a
// change in the machine's load falls on both.
void Compare(const sCache& cache, uint32_t base, uint32_t measured, uint32_t perFlush, uint32_t repeats,
             sFigures* without, sFigures* with) {
  std::vector<sFigures> runs[2];
  for (uint32_t r = 0; r < repeats; r++) {
    for (int journal = 0; journal < 2; journal++) {
      // The seed depends on the repeat alone, so both journal settings insert the same points,
      // while each repeat gets new ones.
      runs[journal].push_back(Run(cache, journal == 1, base, measured, perFlush, 7 + r));
    }
  }
  sFigures* medians[2] = {without, with};
  for (int journal = 0; journal < 2; journal++) {
    std::vector<sFigures>& all = runs[journal];
    // For an even count this is the upper of the two middle runs: with 4 runs, index 2, the third
    // smallest.
    const size_t middle = all.size() / 2;
    // Each call reorders `all`, which does no harm since every median looks at all runs. The four
    // medians may therefore come from different runs.
    auto median = [&](double sFigures::*field) {
      std::nth_element(all.begin(), all.begin() + middle, all.end(),
                       [&](const sFigures& a, const sFigures& b) { return a.*field < b.*field; });
      return all[middle].*field;
    };
    *medians[journal] = {median(&sFigures::insertsPerSecond), median(&sFigures::insertOnlyPerSecond),
                         median(&sFigures::meanFlushMs), median(&sFigures::maxFlushMs)};
  }
}

// In percent, negative when the journal slows things down: 900 against 1000 gives -10.
double Change(double with, double without) { return (with / without - 1) * 100; }

}  // namespace

int main(int argc, char** argv) {
  const uint32_t base = Argument(argc, argv, 1, 50000);
  const uint32_t measured = Argument(argc, argv, 2, 20000);
  // At least 1, because Run takes a remainder by it.
  const uint32_t perFlush = std::max(1u, Argument(argc, argv, 3, 1000));
  // At least 1, because the median needs a run to pick.
  const uint32_t repeats = std::max(1u, Argument(argc, argv, 4, 3));
  const std::string only = TextArgument(argc, argv, 5, "");
  std::printf("base %u points, %u measured inserts, a flush every %u, medians of %u runs\n\n", base, measured, perFlush,
              repeats);
  std::printf(
      "| cache | journal | inserts/s, flushes included | inserts/s, flushes left out | mean flush ms | max flush ms "
      "|\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const sCache& cache : kCaches) {
    // A name that matches no cache leaves the table with its heading only.
    if (!only.empty() && only != cache.name) continue;
    sFigures without;
    sFigures with;
    Compare(cache, base, measured, perFlush, repeats, &without, &with);
    std::printf("| %s | off | %.0f | %.0f | %.2f | %.2f |\n", cache.label, without.insertsPerSecond,
                without.insertOnlyPerSecond, without.meanFlushMs, without.maxFlushMs);
    std::printf("| %s | on | %.0f (%+.1f%%) | %.0f (%+.1f%%) | %.2f | %.2f |\n", cache.label, with.insertsPerSecond,
                Change(with.insertsPerSecond, without.insertsPerSecond), with.insertOnlyPerSecond,
                Change(with.insertOnlyPerSecond, without.insertOnlyPerSecond), with.meanFlushMs, with.maxFlushMs);
    // Shows each cache's rows as soon as they are ready, even when the output goes to a pipe or
    // file.
    std::fflush(stdout);
  }
  return 0;
}
