/* Kelvara: a disk-resident R-tree for points of a multidimensional discrete space.
 *
 * A host builds a header (space and node layout), builds a tree from it, creates or opens a tree file,
 * inserts points that carry a signed 32-bit value, asks which values lie at a point or inside a box, and
 * flushes and closes. Every object is created and released by the library; handles are opaque. Results
 * that report success are 0 (failure) or 1 (success). The library is single-threaded per tree.
 * A null handle or out-pointer makes a function do nothing and return 0 (null where it returns an object). */
#ifndef KELVARA_H
#define KELVARA_H

#include <stdint.h>

#if defined(_WIN32)
#  define KELVARA_CALL __cdecl
#  define KELVARA_API /* the library's module-definition file lists the exports */
#else
#  define KELVARA_CALL
#  define KELVARA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Bounds of a space that a tree accepts (f_tree, f_tree_Create and f_tree_Open refuse others):
 * 1 <= dimension <= (header area size - 264) / 4, and every bit size from 1 to 1024. */
#define KELVARA_MIN_DIMENSION 1
#define KELVARA_MAX_DIMENSION(headerAreaSize) (((headerAreaSize) - 264) / 4)
#define KELVARA_MIN_BIT_SIZE 1
#define KELVARA_MAX_BIT_SIZE 1024

/* Sizes and memory a tree accepts (f_tree, f_tree_Create and f_tree_Open refuse more): header area and node
 * size each at most 131072 bytes; the tree's pools and query result buffer at most 512 MiB (the buffer keeps
 * 15000 leaf item records, the point's bytes and 4 bytes of value each); its node cache
 * (2 x (rows x nodes per row + 1) node records of the node size) at most 2 GiB. */
#define KELVARA_MAX_HEADER_AREA_SIZE 131072
#define KELVARA_MAX_NODE_SIZE 131072
#define KELVARA_MAX_TREE_MEMORY (512ull * 1024 * 1024)
#define KELVARA_MAX_CACHE_MEMORY (2048ull * 1024 * 1024)

/* Smallest inner item capacity a tree accepts: an overflowing node of 3 entries splits into 2 and 1. */
#define KELVARA_MIN_INNER_ITEM_CAPACITY 2

typedef struct kelvara_header kelvara_header;     /* node layout and space of a tree */
typedef struct kelvara_space kelvara_space;       /* a header's space descriptor */
typedef struct kelvara_leafitem kelvara_leafitem; /* a point with a value, passed to inserts and queries */
typedef struct kelvara_tree kelvara_tree;         /* a tree object and its file */
typedef struct kelvara_timer kelvara_timer;       /* a process-time stopwatch */

/* Header family. */
/* New header of the "R-Tree" variant with default sizes (inner capacity 30). Release with f_header_delete. */
KELVARA_API kelvara_header* KELVARA_CALL f_header(void);
/* Gives the header a space of `dimension` dimensions, each `bitSize` bits wide; replaces any earlier one.
 * Null, keeping the earlier space, for a dimension outside 0..KELVARA_MAX_DIMENSION(KELVARA_MAX_HEADER_AREA_SIZE).
 * Here and in f_header_GetSpaceDescriptor_SetBitSize a bit size outside 0..KELVARA_MAX_BIT_SIZE is clamped
 * to the nearer end. */
KELVARA_API kelvara_space* KELVARA_CALL f_header_CreateSpaceDescriptor(kelvara_header* header, int32_t dimension, int32_t bitSize);
/* Sets the bit size of dimension `index`; an index outside the dimension is ignored. Returns `index`. */
KELVARA_API int32_t KELVARA_CALL f_header_GetSpaceDescriptor_SetBitSize(kelvara_header* header, int32_t index, int32_t bitSize);
/* Dimension of the header's space. */
KELVARA_API int32_t KELVARA_CALL f_header_GetSpaceDescriptor_GetDimension(kelvara_header* header);
/* Node size from the inner item capacity, leaf capacity fitted into it; returns the real leaf node size. */
KELVARA_API int32_t KELVARA_CALL f_header_ComputeNodeSize(kelvara_header* header);
/* Capacities from the node size set by f_header_SetNodeSize; returns the real leaf node size. */
KELVARA_API int32_t KELVARA_CALL f_header_ComputeNodeCapacity(kelvara_header* header);
/* Sets the bytes of one node slot; returns `bytes`. */
KELVARA_API int32_t KELVARA_CALL f_header_SetNodeSize(kelvara_header* header, int32_t bytes);
/* Sets the inner item record size (use f_cRTreeItem_GetSize); returns `bytes`. */
KELVARA_API int32_t KELVARA_CALL f_header_SetNodeItemSize(kelvara_header* header, int32_t bytes);
/* Sets the leaf item record size (use f_cRTreeLeafItem_GetSize); returns `bytes`. */
KELVARA_API int32_t KELVARA_CALL f_header_SetLeafNodeItemSize(kelvara_header* header, int32_t bytes);
/* Releases a header and its space; null does nothing. Leaf items made with it must not be used after. */
KELVARA_API void KELVARA_CALL f_header_delete(kelvara_header* header);

/* Item sizes. */
/* Bytes of an inner item record of the header's space: two corner points. */
KELVARA_API int32_t KELVARA_CALL f_cRTreeItem_GetSize(kelvara_header* header);
/* Bytes of a leaf item record of the header's space: a point and its 32-bit value. */
KELVARA_API int32_t KELVARA_CALL f_cRTreeLeafItem_GetSize(kelvara_header* header);
/* The constant 24. */
KELVARA_API int32_t KELVARA_CALL f_cRTreeLeafItem_size(void);

/* Leaf item family. */
/* New leaf item at the zero point of the header's space, value 0. The header must outlive it. */
KELVARA_API kelvara_leafitem* KELVARA_CALL f_leafitem(kelvara_header* header);
/* New leaf item bound to no space; bind it with f_leafitem_Resize before use. */
KELVARA_API kelvara_leafitem* KELVARA_CALL f_leafitem1(void);
/* Rebinds the item to the header's space; its coordinates are unspecified until set. */
KELVARA_API void KELVARA_CALL f_leafitem_Resize(kelvara_leafitem* item, kelvara_header* header);
/* Sets the lowest 32-bit word of coordinate `index` (index outside the dimension: coordinate 0). */
KELVARA_API void KELVARA_CALL f_leafitem_GetTuple_GetValue_SetInt(kelvara_leafitem* item, int32_t index, int32_t value);
/* Fills coordinate `index` with pseudo-random words from the C library's rand. */
KELVARA_API void KELVARA_CALL f_leafitem_GetTuple_GetValue_GenerateRandom(kelvara_leafitem* item, int32_t index);
/* Releases a leaf item; null does nothing. */
KELVARA_API void KELVARA_CALL f_leafitem_delete(kelvara_leafitem* item);

/* Tree family. */
/* New tree object from a copy of the header; null when the header does not describe a usable tree. */
KELVARA_API kelvara_tree* KELVARA_CALL f_tree(kelvara_header* header);
/* Creates (or truncates) the file with an empty tree; cache of `rows` rows of `nodesPerRow` slots
 * (-1: derived from the rows). 1 on success. */
KELVARA_API int32_t KELVARA_CALL f_tree_Create(kelvara_tree* tree, const char* fileName, int32_t rows, int32_t nodesPerRow);
/* Opens an existing tree file, read-only when `readOnly` is non-zero. 1 on success. */
KELVARA_API int32_t KELVARA_CALL f_tree_Open(kelvara_tree* tree, const char* fileName, int32_t readOnly, int32_t rows, int32_t nodesPerRow);
/* Inserts the item's point with `value` (the item's own value is not used). 1 on success. */
KELVARA_API int32_t KELVARA_CALL f_tree_Insert(kelvara_tree* tree, kelvara_leafitem* item, int32_t value);
/* Values stored at the item's point: stores a new array at *values (release with f_tuples_Delete) and
 * returns its length; a single value is also stored in the item. */
KELVARA_API int32_t KELVARA_CALL f_tree_Find(kelvara_tree* tree, kelvara_leafitem* item, int32_t** values);
/* Values stored inside the box with corners `low` and `high` (inclusive), as f_tree_Find hands them out. */
KELVARA_API int32_t KELVARA_CALL f_tree_RangeQuery(kelvara_tree* tree, kelvara_leafitem* low, kelvara_leafitem* high, int32_t** values);
/* Writes every changed node and the header durably. 1 on success. */
KELVARA_API int32_t KELVARA_CALL f_tree_Flush(kelvara_tree* tree);
/* Flushes, closes the file and destroys the tree object (the handle is invalid after). 1 on success. */
KELVARA_API int32_t KELVARA_CALL f_tree_Close(kelvara_tree* tree);
/* Takes no action. */
KELVARA_API void KELVARA_CALL f_tree_Delete(void* any);
/* Prints the tree statistics report on standard output; returns the length of its last line. */
KELVARA_API int32_t KELVARA_CALL f_tree_PrintInfo(kelvara_tree* tree);
/* Clears the node cache statistics. */
KELVARA_API void KELVARA_CALL f_tree_GetCacheStatistics_Reset(kelvara_tree* tree);
/* Appends the cache report to the named file (null: standard output). */
KELVARA_API int32_t KELVARA_CALL f_tree_GetCacheStatistics_Print(kelvara_tree* tree, const char* fileName);
/* Resets the insertion counter of choices that had to accept overlap; returns its order. */
KELVARA_API int32_t KELVARA_CALL f_tree_GetQueryStatistics_GetCounter_Reset(kelvara_tree* tree);
/* The insertion counter of choices that had to accept overlap. */
KELVARA_API uint32_t KELVARA_CALL f_tree_GetQueryStatistics_GetCounter_GetValue(kelvara_tree* tree);

/* Timer family. */
/* New stopwatch of process and calendar time. Release with f_timer_Delete. */
KELVARA_API kelvara_timer* KELVARA_CALL f_timer(void);
/* Clears the timer and starts it; returns the calendar time in seconds (low 32 bits). */
KELVARA_API int32_t KELVARA_CALL f_timer_Start(kelvara_timer* timer);
/* Adds the time since the last start. */
KELVARA_API void KELVARA_CALL f_timer_Stop(kelvara_timer* timer);
/* Appends one report line ending in `text` to "kelvara.log" in the current directory. */
KELVARA_API int32_t KELVARA_CALL f_timer_Print(kelvara_timer* timer, const char* text);
/* Releases a timer; null does nothing. */
KELVARA_API void KELVARA_CALL f_timer_Delete(void* block);
/* Releases a value array handed out by f_tree_Find or f_tree_RangeQuery (the same function as f_timer_Delete). */
KELVARA_API void KELVARA_CALL f_tuples_Delete(void* block);

#ifdef __cplusplus
}
#endif

#endif /* KELVARA_H */
