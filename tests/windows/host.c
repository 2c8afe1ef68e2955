/* A host program as an application would write one: loads kelvara.dll by name, builds a two-dimensional
 * tree file, checks point and box queries against a brute-force answer, and checks them again after the
 * file is reopened read-only and read-write. Exit code 0 when every answer is right. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kelvara.h"

/* The single list of functions, expanded once into the fields of `tLibrary` and once into the
   lookups. A new name goes here and nowhere else, provided kelvara.h declares it. */
#define KELVARA_EXPORTS(X)                                                                                    \
  X(f_header) X(f_header_CreateSpaceDescriptor) X(f_header_GetSpaceDescriptor_SetBitSize)                      \
  X(f_header_GetSpaceDescriptor_GetDimension) X(f_header_ComputeNodeSize) X(f_header_ComputeNodeCapacity)      \
  X(f_header_SetNodeSize) X(f_header_SetNodeItemSize) X(f_header_SetLeafNodeItemSize) X(f_header_delete)       \
  X(f_cRTreeItem_GetSize) X(f_cRTreeLeafItem_GetSize) X(f_cRTreeLeafItem_size) X(f_leafitem) X(f_leafitem1)    \
  X(f_leafitem_Resize) X(f_leafitem_GetTuple_GetValue_SetInt) X(f_leafitem_GetTuple_GetValue_GenerateRandom)   \
  X(f_leafitem_delete) X(f_tree) X(f_tree_Create) X(f_tree_Open) X(f_tree_Insert) X(f_tree_Find)               \
  X(f_tree_RangeQuery) X(f_tree_Flush) X(f_tree_Close) X(f_tree_Delete) X(f_tree_PrintInfo)                    \
  X(f_tree_GetCacheStatistics_Reset) X(f_tree_GetCacheStatistics_Print)                                        \
  X(f_tree_GetQueryStatistics_GetCounter_Reset) X(f_tree_GetQueryStatistics_GetCounter_GetValue) X(f_timer)    \
  X(f_timer_Start) X(f_timer_Stop) X(f_timer_Print) X(f_timer_Delete) X(f_tuples_Delete)

/* The library's functions as GetProcAddress finds them; the names of kelvara.h, so calls read the same. */
#define KELVARA_FIELD(name) __typeof__(&name) name;
/* `__typeof__` takes the pointer type from the declaration without using the function itself, so
   the program needs no import library to link. */
typedef struct {
  KELVARA_EXPORTS(KELVARA_FIELD)
} tLibrary;

/* Coordinates stay below 2^20, so they fit a positive int32_t and fill just a corner of the 32-bit
   space. */
enum { POINT_COUNT = 1000, ALL_POINTS = POINT_COUNT + 1, COORDINATE_BITS = 20, CACHE_ROWS = 20 };
static const char TREE_FILE[] = "host.kelvara";

typedef struct {
  uint32_t x, y;
} tPoint;

typedef struct {
  tPoint low, high;
} tBox;

/* Filled by `LoadLibraryFunctions`, which must succeed before anything is called through it; the
   pointers hold until `FreeLibrary`. */
static tLibrary k;
static tPoint gPoints[ALL_POINTS]; /* value i is stored at gPoints[i] */
static int gFailures;

/* Evaluates the condition once and carries on after a failure. Many conditions do real work, such
   as inserting or closing, so the macro must not be compiled out. */
#define CHECK(condition, ...)                               \
  do {                                                      \
    if (!(condition)) {                                     \
      printf("host.c:%d: %s: ", __LINE__, #condition);      \
      printf(__VA_ARGS__);                                  \
      printf("\n");                                         \
      ++gFailures;                                          \
    }                                                       \
  } while (0)

static int LoadLibraryFunctions(HMODULE dll) {
  int missing = 0;
/* A missing name is counted and the lookup goes on, so one run lists all of them. The step through
   void (*)(void) keeps compilers from warning about a cast between unlike function types. */
#define KELVARA_RESOLVE(name)                                                          \
  k.name = (__typeof__(k.name))(void (*)(void))GetProcAddress(dll, #name);             \
  if (!k.name) {                                                                       \
    printf("kelvara.dll does not export %s\n", #name);                                 \
    ++missing;                                                                         \
  }
  KELVARA_EXPORTS(KELVARA_RESOLVE)
#undef KELVARA_RESOLVE
  return missing == 0;
}

/* Distinct pseudo-random points, except that the last repeats the first: one point holds two values. */
static void MakePoints(void) {
  /* A fixed start value gives the same points in each run; the unsigned arithmetic wraps at 2^32
     by definition. */
  uint32_t state = 12345;
  for (int i = 0; i < POINT_COUNT; ++i) {
    state = state * 1103515245u + 12345u;
    /* Takes bits 4 to 23. The lowest bits of such a generator repeat after a few steps, so they
       are dropped. */
    gPoints[i].x = (state >> 4) & ((1u << COORDINATE_BITS) - 1);
    state = state * 1103515245u + 12345u;
    gPoints[i].y = (state >> 4) & ((1u << COORDINATE_BITS) - 1);
  }
  /* Value 1000 shares its point with value 0. It is inserted in the second session, after which a
     find there must return two values instead of one. */
  gPoints[POINT_COUNT] = gPoints[0];
}

static void SetPoint(kelvara_leafitem* item, tPoint point) {
  k.f_leafitem_GetTuple_GetValue_SetInt(item, 0, (int32_t)point.x);
  k.f_leafitem_GetTuple_GetValue_SetInt(item, 1, (int32_t)point.y);
}

static int CompareValues(const void* a, const void* b) {
  const int32_t left = *(const int32_t*)a, right = *(const int32_t*)b;
  /* Subtracting could overflow for values far apart. For 3 and 5 this gives 0 - 1 = -1. */
  return (left > right) - (left < right);
}

static int InBox(tPoint point, tBox box) {
  /* Both corners belong to the box, so a box with equal corners serves as a point query. */
  return point.x >= box.low.x && point.x <= box.high.x && point.y >= box.low.y && point.y <= box.high.y;
}

/* Compares the values a query handed out with those of the first `count` points inside `box`, in any
 * order, and releases the array. */
static void CheckAnswer(const char* query, int32_t found, int32_t* values, tBox box, int count) {
  /* Static to keep the 1001 values off the stack; each call refills it from the start. It comes
     out in ascending order, so only the query's array needs sorting. */
  static int32_t expected[ALL_POINTS];
  int wanted = 0;
  for (int i = 0; i < count; ++i) {
    if (InBox(gPoints[i], box)) expected[wanted++] = i;
  }
  /* An empty answer must bring an array too: a null pointer counts as a failure even when `found`
     is 0. */
  CHECK(values != NULL, "%s handed out no array", query);
  CHECK(found == wanted, "%s of [%u,%u]-[%u,%u] found %d values, expected %d", query, box.low.x, box.low.y,
        box.high.x, box.high.y, (int)found, wanted);
  /* With equal counts the comparison stays inside both arrays; with unequal ones the failure is
     already reported. */
  if (values && found == wanted) {
    qsort(values, (size_t)found, sizeof *values, CompareValues);
    CHECK(memcmp(values, expected, (size_t)wanted * sizeof *values) == 0, "%s of [%u,%u]-[%u,%u] found other values",
          query, box.low.x, box.low.y, box.high.x, box.high.y);
  }
  /* The library allocated the array and has to release it, as free() here may belong to another C
     runtime with its own heap. */
  k.f_tuples_Delete(values);
}

static void CheckFind(kelvara_tree* tree, kelvara_leafitem* item, tPoint point, int count) {
  /* Starts as null, so a query that sets nothing is caught by `CheckAnswer`. */
  int32_t* values = NULL;
  SetPoint(item, point);
  const int32_t found = k.f_tree_Find(tree, item, &values);
  const tBox box = {point, point};
  CheckAnswer("find", found, values, box, count);
}

static void CheckRange(kelvara_tree* tree, kelvara_leafitem* low, kelvara_leafitem* high, tBox box, int count) {
  int32_t* values = NULL;
  SetPoint(low, box.low);
  SetPoint(high, box.high);
  const int32_t found = k.f_tree_RangeQuery(tree, low, high, &values);
  CheckAnswer("range query", found, values, box, count);
}

/* Every stored point, one point stored nowhere, and boxes from the whole space down to a single point. */
static void CheckQueries(kelvara_tree* tree, kelvara_header* header, int count) {
  /* The largest coordinate, 2^20 - 1 = 1048575. The boxes below include a narrow strip, single
     points and a line of width one through the first point. */
  const uint32_t top = (1u << COORDINATE_BITS) - 1;
  const tBox boxes[] = {
      {{0, 0}, {top, top}},
      {{0, 0}, {top / 2, top / 2}},
      {{top / 4, top / 3}, {top / 2, top}},
      {{1000, 0}, {1200, top}},
      {{top, top}, {top, top}},
      {gPoints[7], gPoints[7]},
      {{gPoints[0].x, 0}, {gPoints[0].x, top}},
  };
  kelvara_leafitem* item = k.f_leafitem(header);
  kelvara_leafitem* low = k.f_leafitem(header);
  kelvara_leafitem* high = k.f_leafitem(header);
  for (int i = 0; i < count; ++i) CheckFind(tree, item, gPoints[i], count);
  const tPoint nowhere = {top, 0};
  /* The expected answer is counted from the points like the others, so nothing here assumes that
     it is empty. */
  CheckFind(tree, item, nowhere, count);
  for (size_t b = 0; b < sizeof boxes / sizeof boxes[0]; ++b) CheckRange(tree, low, high, boxes[b], count);
  k.f_leafitem_delete(high);
  k.f_leafitem_delete(low);
  k.f_leafitem_delete(item);
}

static void Insert(kelvara_tree* tree, kelvara_header* header, int from, int to) {
  kelvara_leafitem* item = k.f_leafitem(header);
  /* `to` is excluded. The index serves as the value, which is what lets `CheckAnswer` compute its
     expectation from `gPoints`. */
  for (int i = from; i < to; ++i) {
    SetPoint(item, gPoints[i]);
    CHECK(k.f_tree_Insert(tree, item, i) == 1, "insert of value %d", i);
  }
  k.f_leafitem_delete(item);
}

static kelvara_header* BuildHeader(void) {
  kelvara_header* header = k.f_header();
  k.f_header_CreateSpaceDescriptor(header, 2, 32);
  CHECK(k.f_header_GetSpaceDescriptor_GetDimension(header) == 2, "dimension");
  /* Two points of two 4-byte coordinates make 16 bytes; a leaf item is one point and a 4-byte
     value, 8 + 4 = 12. */
  CHECK(k.f_cRTreeItem_GetSize(header) == 16, "inner item size");
  CHECK(k.f_cRTreeLeafItem_GetSize(header) == 12, "leaf item size");
  k.f_header_SetNodeItemSize(header, k.f_cRTreeItem_GetSize(header));
  k.f_header_SetLeafNodeItemSize(header, k.f_cRTreeLeafItem_GetSize(header));
  /* Runs last, since the node size follows from the item sizes set above. The caller deletes the
     header. */
  CHECK(k.f_header_ComputeNodeSize(header) > 0, "node size");
  return header;
}

/* The whole file, to tell whether a session changed it; the caller frees it. */
static char* ReadWholeFile(const char* name, long* size) {
  /* Binary mode matters on Windows, where text mode would translate line ends and could stop at a
     Ctrl-Z byte. */
  FILE* file = fopen(name, "rb");
  char* content = NULL;
  *size = -1;
  /* The steps stop at the first failure, and a failed open or seek to the end leaves the size at
     -1, which the caller's test for a positive size refuses. */
  if (file && fseek(file, 0, SEEK_END) == 0 && (*size = ftell(file)) >= 0 && fseek(file, 0, SEEK_SET) == 0) {
    /* The additional byte keeps the request above zero for an empty file. */
    content = malloc((size_t)*size + 1);
    if (content && fread(content, 1, (size_t)*size, file) != (size_t)*size) *size = -1;
  }
  if (file) fclose(file);
  return content;
}

static void CheckTreeFile(kelvara_header* header) {
  kelvara_tree* tree = k.f_tree(header);
  CHECK(k.f_tree_Create(tree, TREE_FILE, CACHE_ROWS, -1) == 1, "create");
  Insert(tree, header, 0, POINT_COUNT);
  CheckQueries(tree, header, POINT_COUNT);
  CHECK(k.f_tree_PrintInfo(tree) == 80, "length of the last line of the statistics report");
  CHECK(k.f_tree_Flush(tree) == 1, "flush");
  CHECK(k.f_tree_Close(tree) == 1, "close");

  long before = 0, after = 0;
  /* Read after the close, so the copy holds what the first session left on disk. */
  char* written = ReadWholeFile(TREE_FILE, &before);
  tree = k.f_tree(header);
  CHECK(k.f_tree_Open(tree, TREE_FILE, 1, CACHE_ROWS, -1) == 1, "read-only open");
  CheckQueries(tree, header, POINT_COUNT);
  CHECK(k.f_tree_Close(tree) == 1, "close of the read-only tree");
  char* reread = ReadWholeFile(TREE_FILE, &after);
  /* The sizes are tested first, so memcmp runs only over two equal, positive lengths. */
  CHECK(before > 0 && before == after && memcmp(written, reread, (size_t)before) == 0,
        "the read-only session changed the file (%ld bytes before, %ld after)", before, after);
  free(reread);
  free(written);

  tree = k.f_tree(header);
  CHECK(k.f_tree_Open(tree, TREE_FILE, 0, CACHE_ROWS, -1) == 1, "read-write open");
  /* Inserts the one remaining value, 1000, into a tree read back from disk; the last session then
     expects all 1001. */
  Insert(tree, header, POINT_COUNT, ALL_POINTS);
  CHECK(k.f_tree_Close(tree) == 1, "close after the second session");
  tree = k.f_tree(header);
  CHECK(k.f_tree_Open(tree, TREE_FILE, 1, CACHE_ROWS, -1) == 1, "read-only open after the second session");
  CheckQueries(tree, header, ALL_POINTS);
  CHECK(k.f_tree_Close(tree) == 1, "last close");
}

static void CheckTimer(void) {
  /* Both names must lead to the same address, so that arrays and timers can be released through
     either. */
  CHECK((void*)k.f_tuples_Delete == (void*)k.f_timer_Delete, "f_tuples_Delete is f_timer_Delete");
  /* Removes the log of an earlier run, so that finding the file at the end proves this report
     wrote it. */
  DeleteFileA("kelvara.log");
  kelvara_timer* timer = k.f_timer();
  k.f_timer_Start(timer);
  k.f_timer_Stop(timer);
  CHECK(k.f_timer_Print(timer, "host\n") >= 0, "timer report");
  k.f_timer_Delete(timer);
  CHECK(GetFileAttributesA("kelvara.log") != INVALID_FILE_ATTRIBUTES, "the report made no kelvara.log");
}

int main(void) {
  HMODULE dll = LoadLibraryA("kelvara.dll");
  if (!dll) {
    printf("kelvara.dll does not load: error %lu\n", GetLastError());
    return 1;
  }
  /* Stops before any call, because an unresolved pointer in `k` would be null. */
  if (!LoadLibraryFunctions(dll)) return 1;
  MakePoints();
  kelvara_header* header = BuildHeader();
  CheckTreeFile(header);
  CheckTimer();
  /* The trees were all built from this header, so it goes after them, and before `FreeLibrary`,
     which makes the pointers in `k` invalid. */
  k.f_header_delete(header);
  FreeLibrary(dll);
  if (gFailures) {
    printf("host: %d checks failed\n", gFailures);
    return 1;
  }
  printf("host: every check passed\n");
  return 0;
}
