/*
 * Formats the figures of an open tree as two fixed-layout text reports on standard output. Both
 * read their numbers from the tree's index at the time of the call and change nothing in it. The
 * tree report derives totals and utilisation from node counts and capacities, while the cache
 * report sets each read count beside its mean per query. Zero divisors are caught in the small
 * helpers, so an empty tree or one not yet queried prints zeros.
 */
#include "TreeReports.h"

#include <cstdio>

namespace {

const char* const RULE = "*******************************************************************************\n";

double Percent(uint64_t part, uint64_t whole) { return whole == 0 ? 0.0 : 100.0 * part / whole; }

// The widths 27, 12 and 12 match the heading line in PrintCacheReport and have to change with it.
// A sum of 2500 over 1000 queries prints a mean of 2.50.
void PrintCountLine(const char* label, uint64_t sum, uint64_t queries) {
  std::printf("%-27s %12llu %12.2f\n", label, static_cast<unsigned long long>(sum),
              queries == 0 ? 0.0 : static_cast<double>(sum) / queries);
}

}  // namespace

void PrintTreeReport(const cToolTree& tree) {
  kv_index* index = tree.GetIndex();
  const uint64_t innerNodes = kv_inner_node_count(index), leafNodes = kv_leaf_node_count(index);
  const uint64_t entries = kv_inner_entry_count(index), points = kv_count(index);
  // Room is the number of items the existing nodes could hold: 11 leaves of capacity 40 have room
  // for 440 points, and 330 points in them make 75.0%.
  const uint64_t innerRoom = innerNodes * kv_inner_capacity(index), leafRoom = leafNodes * kv_leaf_capacity(index);
  const cCacheGeometry& cache = tree.GetCache();
  std::printf("****************************** Tree statistics: *******************************\n");
  std::printf("Height:                %u\n", kv_height(index));
  std::printf("Inner item capacity:   %u\t Leaf item capacity:   %u\n", kv_inner_capacity(index),
              kv_leaf_capacity(index));
  std::printf("Item count:            %llu\t (inner items: %llu\t+  leaf items: %llu)\n",
              static_cast<unsigned long long>(entries + points), static_cast<unsigned long long>(entries),
              static_cast<unsigned long long>(points));
  std::printf("Node count:            %llu\t (inner nodes: %llu\t+  leaf nodes: %llu)\n",
              static_cast<unsigned long long>(innerNodes + leafNodes), static_cast<unsigned long long>(innerNodes),
              static_cast<unsigned long long>(leafNodes));
  std::printf("Average utilization:   %2.1f%%\t (inner nodes: %2.1f%% \t;  leaf nodes: %2.1f%%)\n",
              Percent(entries + points, innerRoom + leafRoom), Percent(entries, innerRoom), Percent(points, leafRoom));
  std::printf("Node size:             %uB\t Point size:           %uB\n", kv_node_size(index), kv_point_bytes(index));
  // The total can be worked out only when the row length is known: 8 rows of 64 nodes print as 512
  // (H=8,N=64). Otherwise the row count stands alone, since a product with zero would mislead.
  if (cache.mNodesPerRow > 0) {
    std::printf("Cache size [node]:     %d (H=%d,N=%d)\n", cache.mRows * cache.mNodesPerRow, cache.mRows,
                cache.mNodesPerRow);
  } else {
    std::printf("Cache size [node]:     %d rows, their length derived from the node size\n", cache.mRows);
  }
  std::fputs(RULE, stdout);
}

void PrintCacheReport(const cToolTree& tree) {
  kv_index* index = tree.GetIndex();
  // This one count divides all four lines below, so the means share the same base and can be
  // compared.
  const uint64_t queries = kv_cache_count(index, KV_CACHE_QUERIES);
  std::printf("****************************** Cache statistics: ******************************\n");
  std::printf("Box and point queries since the open: %llu\n", static_cast<unsigned long long>(queries));
  std::printf("%-27s %12s %12s\n", "", "sum", "per query");
  PrintCountLine("Inner node reads:", kv_cache_count(index, KV_CACHE_INNER_READS), queries);
  // The indented lines are parts of the line above them, not further reads, so the four sums must
  // not be added up.
  PrintCountLine("  of them from the file:", kv_cache_count(index, KV_CACHE_INNER_FILE_READS), queries);
  PrintCountLine("Leaf node reads:", kv_cache_count(index, KV_CACHE_LEAF_READS), queries);
  PrintCountLine("  of them from the file:", kv_cache_count(index, KV_CACHE_LEAF_FILE_READS), queries);
  std::fputs(RULE, stdout);
}
