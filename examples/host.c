/* A host of the Kelvara library in plain C99, using only kelvara.h and the shared library: it builds a tree
 * file, inserts a few hundred points, asks point and range queries and checks every answer against what it
 * inserted, closes, reopens the file read-only and checks again. Usage: host [FILE] (default "host.tree").
 * Exits 0 when every call succeeded and every answer was right. */
#include <stdio.h>
#include <stdlib.h>

#include "kelvara.h"

#define POINT_COUNT 500
#define WIDTH 50  /* x runs over 0 .. WIDTH - 1 */
#define HEIGHT 40 /* y runs over 0 .. HEIGHT - 1 */

static int failures = 0;

static void Expect(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "host: %s\n", what);
    failures++;
  }
}

/* Point i of the data set; it repeats every 200 points, so most points are stored more than once. */
static int32_t X(int i) { return (i * 7) % WIDTH; }
static int32_t Y(int i) { return (i * 13) % HEIGHT; }

static void SetPoint(kelvara_leafitem* item, int32_t x, int32_t y) {
  f_leafitem_GetTuple_GetValue_SetInt(item, 0, x);
  f_leafitem_GetTuple_GetValue_SetInt(item, 1, y);
}

static int CompareValues(const void* a, const void* b) {
  const int32_t left = *(const int32_t*)a, right = *(const int32_t*)b;
  return (left > right) - (left < right);
}

/* The tree's answer must be exactly the values of the points inside the box: the same multiset. */
static void ExpectValues(int32_t* found, int32_t count, int32_t lowX, int32_t lowY, int32_t highX, int32_t highY,
                         const char* what) {
  int32_t expected[POINT_COUNT];
  int32_t expectedCount = 0;
  int i;
  for (i = 0; i < POINT_COUNT; i++) {
    if (X(i) >= lowX && X(i) <= highX && Y(i) >= lowY && Y(i) <= highY) expected[expectedCount++] = i;
  }
  Expect(found != NULL, "a query handed out no value array");
  if (found == NULL) return;
  Expect(count == expectedCount, what);
  if (count != expectedCount) return;
  qsort(found, (size_t)count, sizeof found[0], CompareValues);
  for (i = 0; i < count; i++) Expect(found[i] == expected[i], what);
}

static void CheckQueries(kelvara_tree* tree, kelvara_header* header) {
  kelvara_leafitem* point = f_leafitem(header);
  kelvara_leafitem* low = f_leafitem(header);
  kelvara_leafitem* high = f_leafitem(header);
  int32_t* values = NULL;
  int32_t count, x, y, size;
  /* Every point of the grid and one beyond it: stored ones and absent ones. */
  for (x = 0; x <= WIDTH; x++) {
    for (y = 0; y <= HEIGHT; y++) {
      SetPoint(point, x, y);
      count = f_tree_Find(tree, point, &values);
      ExpectValues(values, count, x, y, x, y, "a point query gave a wrong answer");
      f_tuples_Delete(values);
    }
  }
  /* Boxes of growing size sliding over the grid. */
  for (size = 0; size < 30; size += 3) {
    for (x = 0; x + size < WIDTH; x += 7) {
      y = (x * 3) % HEIGHT;
      SetPoint(low, x, y);
      SetPoint(high, x + size, y + size);
      count = f_tree_RangeQuery(tree, low, high, &values);
      ExpectValues(values, count, x, y, x + size, y + size, "a range query gave a wrong answer");
      f_tuples_Delete(values);
    }
  }
  f_leafitem_delete(point);
  f_leafitem_delete(low);
  f_leafitem_delete(high);
}

int main(int argc, char** argv) {
  const char* fileName = argc > 1 ? argv[1] : "host.tree";
  kelvara_header* header;
  kelvara_leafitem* item;
  kelvara_tree* tree;
  int i;

  /* Two dimensions of 32 bits; small nodes of 128 bytes, so that the tree grows a few levels. */
  header = f_header();
  f_header_CreateSpaceDescriptor(header, 2, 32);
  f_header_SetNodeItemSize(header, f_cRTreeItem_GetSize(header));
  f_header_SetLeafNodeItemSize(header, f_cRTreeLeafItem_GetSize(header));
  f_header_SetNodeSize(header, 128);
  f_header_ComputeNodeCapacity(header);

  tree = f_tree(header);
  if (tree == NULL || f_tree_Create(tree, fileName, 64, 4) != 1) {
    fprintf(stderr, "host: cannot create the tree file %s\n", fileName);
    if (tree != NULL) f_tree_Close(tree);
    f_header_delete(header);
    return 1;
  }

  item = f_leafitem(header);
  for (i = 0; i < POINT_COUNT; i++) {
    SetPoint(item, X(i), Y(i));
    Expect(f_tree_Insert(tree, item, i) == 1, "f_tree_Insert failed");
  }
  f_leafitem_delete(item);
  CheckQueries(tree, header);
  Expect(f_tree_Close(tree) == 1, "f_tree_Close failed after the inserts");

  /* The same answers from the file, opened read-only with another cache geometry. */
  tree = f_tree(header);
  if (tree == NULL || f_tree_Open(tree, fileName, 1, 16, 2) != 1) {
    fprintf(stderr, "host: cannot open the tree file %s\n", fileName);
    if (tree != NULL) f_tree_Close(tree);
    f_header_delete(header);
    return 1;
  }
  CheckQueries(tree, header);
  Expect(f_tree_Close(tree) == 1, "f_tree_Close failed after reading");

  f_header_delete(header);
  if (failures == 0) printf("host: all answers correct\n");
  return failures == 0 ? 0 : 1;
}
