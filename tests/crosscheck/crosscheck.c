/* One fixed tree file, built and read through the public interface, so that two builds of the library can be
 * compared: the same steps must give byte-identical files, and each build must answer from either file alike.
 * Usage: kelvara_crosscheck create|extend|query FILE. Exit code 0 when every step and answer is right. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kelvara.h"

enum { DIMENSION = 3, POINT_COUNT = 6000, FIRST_PART = POINT_COUNT / 2, BOX_COUNT = 300, FIND_COUNT = 100 };
enum { NODE_SIZE = 128, CACHE_ROWS = 8, NODES_PER_ROW = 2 }; /* small nodes and cache: deep tree, evictions */
/* Widths whose records are not whole words, one wider than the others. */
static const int32_t BITS[DIMENSION] = {32, 20, 9};

typedef struct {
  uint32_t c[DIMENSION];
} tPoint;

static tPoint gPoints[POINT_COUNT]; /* value i is stored at gPoints[i] */
static int gFailures;

static void Fail(const char* what, int detail) {
  printf("kelvara_crosscheck: %s (%d)\n", what, detail);
  ++gFailures;
}

/* A 32-bit xorshift generator: the same numbers on every platform and compiler. */
static uint32_t gState = 2463534242u;
static uint32_t Next(void) {
  gState ^= gState << 13;
  gState ^= gState >> 17;
  gState ^= gState << 5;
  return gState;
}

static uint32_t Mask(int d) { return BITS[d] == 32 ? 0xFFFFFFFFu : (1u << BITS[d]) - 1; }

/* Uniform points, clusters, a descending run and copies of one point: every kind of split. */
static void MakePoints(void) {
  tPoint centres[4];
  for (int k = 0; k < 4; ++k) {
    for (int d = 0; d < DIMENSION; ++d) centres[k].c[d] = Next() & Mask(d);
  }
  for (int i = 0; i < POINT_COUNT; ++i) {
    const uint32_t kind = Next() % 8;
    for (int d = 0; d < DIMENSION; ++d) {
      const uint32_t centre = centres[i % 4].c[d];
      if (kind < 3) {
        gPoints[i].c[d] = Next() & Mask(d);
      } else if (kind < 6) {
        gPoints[i].c[d] = (centre + Next() % 64) & Mask(d);
      } else if (kind == 6) {
        gPoints[i].c[d] = (uint32_t)(POINT_COUNT - i) & Mask(d);
      } else {
        gPoints[i].c[d] = centres[0].c[d];
      }
    }
  }
}

static void SetPoint(kelvara_leafitem* item, const tPoint* point) {
  for (int d = 0; d < DIMENSION; ++d) f_leafitem_GetTuple_GetValue_SetInt(item, d, (int32_t)point->c[d]);
}

static kelvara_header* MakeHeader(void) {
  kelvara_header* header = f_header();
  f_header_CreateSpaceDescriptor(header, DIMENSION, BITS[0]);
  for (int d = 1; d < DIMENSION; ++d) f_header_GetSpaceDescriptor_SetBitSize(header, d, BITS[d]);
  f_header_SetNodeItemSize(header, f_cRTreeItem_GetSize(header));
  f_header_SetLeafNodeItemSize(header, f_cRTreeLeafItem_GetSize(header));
  f_header_SetNodeSize(header, NODE_SIZE);
  f_header_ComputeNodeCapacity(header);
  return header;
}

static void Insert(kelvara_tree* tree, kelvara_header* header, int from, int to) {
  kelvara_leafitem* item = f_leafitem(header);
  for (int i = from; i < to; ++i) {
    SetPoint(item, &gPoints[i]);
    if (f_tree_Insert(tree, item, i) != 1) Fail("insert refused", i);
  }
  f_leafitem_delete(item);
}

static int CompareValues(const void* a, const void* b) {
  const int32_t left = *(const int32_t*)a, right = *(const int32_t*)b;
  return (left > right) - (left < right);
}

static int InBox(const tPoint* point, const tPoint* low, const tPoint* high) {
  for (int d = 0; d < DIMENSION; ++d) {
    if (point->c[d] < low->c[d] || point->c[d] > high->c[d]) return 0;
  }
  return 1;
}

/* Prints the answer's length and a hash of its values in the order found, checks them against every point
 * inside the box, and releases them. */
static void Report(int query, int32_t found, int32_t* values, const tPoint* low, const tPoint* high) {
  static int32_t expected[POINT_COUNT];
  uint32_t hash = 2166136261u;
  int wanted = 0;
  for (int32_t i = 0; i < found; ++i) hash = (hash ^ (uint32_t)values[i]) * 16777619u;
  printf("query %d: %d values, hash %08x\n", query, (int)found, (unsigned)hash);
  for (int i = 0; i < POINT_COUNT; ++i) {
    if (InBox(&gPoints[i], low, high)) expected[wanted++] = i;
  }
  if (found != wanted) {
    Fail("an answer has the wrong length", query);
  } else if (found > 0) {
    qsort(values, (size_t)found, sizeof *values, CompareValues);
    if (memcmp(values, expected, (size_t)found * sizeof *values) != 0) Fail("an answer has wrong values", query);
  }
  f_tuples_Delete(values);
}

/* Boxes around stored points and across the space, then point queries at stored points. */
static void Query(kelvara_tree* tree, kelvara_header* header) {
  kelvara_leafitem* lowItem = f_leafitem(header);
  kelvara_leafitem* highItem = f_leafitem(header);
  for (int b = 0; b < BOX_COUNT + FIND_COUNT; ++b) {
    const tPoint* stored = &gPoints[Next() % POINT_COUNT];
    tPoint low, high;
    for (int d = 0; d < DIMENSION; ++d) {
      const uint32_t radius = b >= BOX_COUNT ? 0 : b % 2 == 0 ? Next() % 256 : Next() & Mask(d);
      low.c[d] = stored->c[d] > radius ? stored->c[d] - radius : 0;
      high.c[d] = Mask(d) - stored->c[d] > radius ? stored->c[d] + radius : Mask(d);
    }
    int32_t* values = NULL;
    SetPoint(lowItem, &low);
    SetPoint(highItem, &high);
    const int32_t found =
        b >= BOX_COUNT ? f_tree_Find(tree, lowItem, &values) : f_tree_RangeQuery(tree, lowItem, highItem, &values);
    Report(b, found, values, &low, &high);
  }
  f_leafitem_delete(highItem);
  f_leafitem_delete(lowItem);
}

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "create") != 0 && strcmp(argv[1], "extend") != 0 &&
                    strcmp(argv[1], "query") != 0)) {
    fprintf(stderr, "Usage: kelvara_crosscheck create|extend|query FILE\n");
    return 2;
  }
  const char* step = argv[1];
  const char* fileName = argv[2];
  MakePoints();
  kelvara_header* header = MakeHeader();
  kelvara_tree* tree = f_tree(header);
  if (tree == NULL) {
    Fail("the header is refused", 0);
  } else if (strcmp(step, "create") == 0) {
    if (f_tree_Create(tree, fileName, CACHE_ROWS, NODES_PER_ROW) != 1) Fail("create failed", 0);
    Insert(tree, header, 0, FIRST_PART);
  } else if (strcmp(step, "extend") == 0) {
    if (f_tree_Open(tree, fileName, 0, CACHE_ROWS, NODES_PER_ROW) != 1) Fail("read-write open failed", 0);
    Insert(tree, header, FIRST_PART, POINT_COUNT);
  } else if (f_tree_Open(tree, fileName, 1, CACHE_ROWS, NODES_PER_ROW) != 1) {
    Fail("read-only open failed", 0);
  } else {
    f_tree_PrintInfo(tree);
    Query(tree, header);
  }
  if (tree != NULL && f_tree_Close(tree) != 1) Fail("close failed", 0);
  f_header_delete(header);
  return gFailures == 0 ? 0 : 1;
}
