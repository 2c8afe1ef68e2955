/* Kelvara's index API: a disk-resident R-tree of points of a discrete space, each point carrying a signed
 * 32-bit value. Beside the 39 f_ functions of kelvara.h, for new hosts: a file's space is read from the
 * file, coordinates of any width go in and come out exactly, queries give points with their values, and
 * every failure says what went wrong. kelvara_index.hpp is a C++ layer over this header.
 *
 * Statuses. Every call that can fail returns a kv_status*: NULL means success; anything else is a status
 * object the caller owns and releases with kv_status_free, holding a code (kv_status_code) and a message
 * naming what failed and where (kv_status_message) and, when a system call failed, its code
 * (kv_status_system_error). When a call fails, its out-parameters keep the values documented for that
 * call, and nothing else is changed unless the call says so.
 *
 * Points. A point of a D-dimensional space is given in one of two forms:
 *   words: D uint64_t, one per coordinate, for spaces whose every dimension has at most 64 bits;
 *   bytes: for any space, the coordinates back to back, coordinate i in ceil(bits_i / 8) bytes, least
 *          significant byte first (kv_point_bytes gives the total), exactly as the tree file stores them.
 * A coordinate must fit its dimension's bit width; one that does not is an invalid argument. Both forms are
 * exact: what goes in comes out bit for bit.
 *
 * Durability. Inserts and deletes change the tree in memory (and in a scratch file beside it), but only
 * kv_flush and kv_close commit, and only a commit writes the tree file: after a crash, or when a flush
 * fails, the file opens at the last completed commit (a rollback journal, "<file>.journal", lies beside
 * the file while a commit is under way).
 *
 * Threads. Calls on different indexes may run at once from any threads. Calls on one index may come from
 * several threads. On a read-only index the queries (kv_query, kv_find, their byte forms and batches,
 * kv_nearest and its forms, kv_check) run at once and see the same committed tree: each runs on a tree of
 * its own that the index opens over the file when every earlier one is busy, up to one per hardware
 * thread, each with a node cache of the size the options give (so memory grows with the threads that
 * query at once), then queries wait for a free one. Every other call on a read-only index, and every call
 * on a read-write one, runs alone. kv_close and kv_rollback wait for the queries under way but must not
 * be called while other calls on the index may still start: they release the index. A visitor must not
 * call into the index it visits (such a call returns KV_INVALID_ARGUMENT on the visitor's thread; other
 * threads go on querying). Status and results objects belong to the caller alone: they may be read and
 * released from any thread, after their index is closed too.
 *
 * Processes. A file has at most one writer, a read-write index (a second one, within one process as
 * across processes, gets KV_BUSY at once), and any number of readers beside it: read-only indexes of any
 * process. A reader's every query (and kv_count, kv_height) answers from the writer's last commit, whole,
 * never from a commit in progress or from changes not committed: the writer changes the file only inside
 * kv_flush and kv_close (between commits it keeps the nodes its cache evicts in a scratch file of its own),
 * and a reader notices a commit at the start of its next query and drops what it cached. A reader's query
 * takes the file's shared lock and keeps it for a short lease (an option, 1 ms), which the queries that
 * follow on any of its threads join. A commit keeps new queries and leases out and waits for the queries
 * under way and the leases held (an idle reader's ends on time); a query waits for a commit under way.
 * Either waits at most the busy timeout (an option), then returns KV_BUSY: a refused kv_flush commits nothing and keeps
 * the changes for the next commit; a refused kv_close commits nothing and loses them. A writer that dies
 * inside a commit leaves its readers the last commit (read through its journal), and the next writer's
 * open rolls it back. Before each commit the writer bumps a counter in "<file>.counter" beside the file,
 * which tells readers a commit came. The f_ functions of kelvara.h keep their own rule: a read-write
 * f_tree_Open holds the file alone (no index opens beside it), and a read-only one admits readers only. */
#ifndef KELVARA_INDEX_H
#define KELVARA_INDEX_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  define KV_API /* kelvara.dll exports only the f_ functions of kelvara.h */
#else
#  define KV_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum kv_code {
  KV_OK = 0,
  KV_INVALID_ARGUMENT = 1, /* the message names the argument and what is wrong with it */
  KV_READ_ONLY = 2,        /* a change asked of an index opened read-only; nothing was changed */
  KV_BUSY = 3,             /* the file is held by another index or process */
  KV_IO_ERROR = 4,         /* a system call failed; the message carries the system's text */
  KV_CORRUPTION = 5,       /* the file holds what no sound tree file does; the message says what and where */
  KV_NO_MEMORY = 6,
  KV_COMMIT_UNKNOWN = 7    /* a commit failed where the file may hold either state: reopen to learn it (no call
                            of this version returns it: a failed commit leaves the last one) */
} kv_code;

typedef struct kv_status kv_status;   /* a failure's code, message and system code */
typedef struct kv_options kv_options; /* how to create or open an index */
typedef struct kv_index kv_index;     /* an open tree file */
typedef struct kv_results kv_results; /* the results of a batch of queries */
typedef struct kv_builder kv_builder; /* a bulk build in progress */

/* Statuses. A NULL status is success: its code is KV_OK and its message "OK". */
KV_API kv_code kv_status_code(const kv_status* status);
/* Valid until the status is released. */
KV_API const char* kv_status_message(const kv_status* status);
/* The system's code of the failing call behind the status: errno on POSIX systems, the GetLastError code on
 * Windows; 0 when no system call failed (and for NULL). Set for KV_IO_ERROR and KV_BUSY where a call failed,
 * and on the statuses of the changes an index refuses after such a failure; also for KV_INVALID_ARGUMENT
 * when a create or build meets an existing file without the overwrite option (EEXIST, ERROR_FILE_EXISTS). */
KV_API int kv_status_system_error(const kv_status* status);
KV_API void kv_status_free(kv_status* status);

/* Options; NULL options mean every default. Setters ignore a NULL options object. */
/* NULL when memory runs out. */
KV_API kv_options* kv_options_new(void);
KV_API void kv_options_free(kv_options* options);
/* Create: bytes of one node (0, the default: the size that holds 30 inner items of the space). */
KV_API void kv_options_set_node_size(kv_options* options, uint32_t bytes);
/* Create and open: memory of the node cache (default 16 MiB); rows of 4 nodes are derived from it and the
 * node size, at least one row. At most 2 GiB. A read-only index has one such cache per thread querying it
 * at once (see Threads). */
KV_API void kv_options_set_cache_bytes(kv_options* options, uint64_t bytes);
/* Create and open: the cache geometry itself, `rows` rows of `nodes_per_row` nodes of each kind (-1 derives
 * the row length from the row count); replaces the byte budget. Rows 0 goes back to the budget. */
KV_API void kv_options_set_cache_rows(kv_options* options, uint32_t rows, int32_t nodes_per_row);
/* Create: replace an existing file (default 0: an existing file is KV_INVALID_ARGUMENT). */
KV_API void kv_options_set_overwrite(kv_options* options, int overwrite);
/* Open: read-only (default 0: read-write). A read-only index shares the file with other readers and with
 * one writer (see Threads and processes). */
KV_API void kv_options_set_read_only(kv_options* options, int read_only);
/* Open read-only: threads a batch call (kv_query_batch, kv_nearest_batch and their byte forms) spreads its
 * queries over, the calling thread among them, each on a tree of its own as for queries at once (see
 * Threads); at most one per hardware thread. 0, the default: one per hardware thread; 1: the calling thread
 * alone. The results and the status are those the batch gives on one thread. A read-write index runs every
 * batch on the calling thread. */
KV_API void kv_options_set_batch_threads(kv_options* options, uint32_t threads);
/* Create and open: how long a query waits for a writer's commit to end, and a commit (kv_flush, kv_close)
 * for the queries under way to end, before it returns KV_BUSY (default 5000 ms; 0: not at all). */
KV_API void kv_options_set_busy_timeout(kv_options* options, uint32_t milliseconds);
/* Open read-only: share the file with readers only (default 0: beside one writer too). A writer's open
 * then returns KV_BUSY, and an open meeting a writer does; in return a query takes no lock of the file and
 * looks for no commit, which saves the few system calls a read lease takes (see Processes). */
KV_API void kv_options_set_readers_only(kv_options* options, int readers_only);
/* Open read-only beside a writer: how long the shared lock of the file, taken by a query, is kept for the
 * queries that follow on any thread of the index, so that they take no lock of their own (default 1000
 * microseconds; 0: held only while queries run). A lease is renewed while no writer waits; a writer's
 * commit so waits at most the lease and the longest query under way. Queries under one lease see one
 * commit. An idle index lets the lock go when its lease ends (see Processes). */
KV_API void kv_options_set_read_lease(kv_options* options, uint32_t microseconds);
/* Open read-only: read the nodes the cache misses from a view of the file mapped into memory, up to `bytes`
 * bytes of it from its start (default 0: no view; every miss is a read call, as always). A miss within the
 * view is a copy from memory instead of a system call, which saves most of its cost when the file is in
 * the system's page cache; the nodes beyond the view, or beyond the file's length when the view was made,
 * are read through calls. The view is made at the open and anew at the first query after each commit of a
 * writer, and each tree of the index (see Threads) has its own. Where the system refuses the view (no
 * address space for it, as in a 32-bit process), the index reads through calls, silently. The answers are
 * the same either way. The risk, as with any mapped file: a read call that meets a failing disk, or a file
 * cut short by a program that ignores the file's locks, fails with KV_IO_ERROR or KV_CORRUPTION, but a
 * mapped page that cannot be read ends the process with a signal (SIGBUS; an exception on Windows). The
 * pages of the file the queries touch count in the process's resident memory, beside the cache. On Windows
 * a view keeps any writer from cutting the file, so there only a readers-only index maps (see
 * kv_options_set_readers_only), and any other ignores the option. A read-write index ignores it. */
KV_API void kv_options_set_map_bytes(kv_options* options, uint64_t bytes);

/* Creates (or, with the overwrite option, replaces) the file `path` holding an empty tree of a space of
 * `dimension` dimensions, dimension i `bits[i]` bits wide (1 to 1024 bits; 1 to 446 dimensions), committed
 * before the call returns, and opens it read-write. Without the overwrite option an existing file is
 * KV_INVALID_ARGUMENT, found in the same step that would create the file, and is left as it is: of two
 * creates at once, one fails. `*index` is the new index, or NULL on failure. */
KV_API kv_status* kv_create(const char* path, uint32_t dimension, const uint32_t* bits, const kv_options* options,
                            kv_index** index);
/* Opens the tree file `path` as of its last commit; its space and node size come from the file. A file
 * left with a journal is rolled back first; read-only, it is read through the journal and neither file is
 * written. A journal of another commit or file, or a damaged one, is never applied: a read-write open
 * renames it to "<journal>.stale". A file left in the middle of a change without a journal it can use is
 * KV_CORRUPTION, with that reason. `*index` is the new index, or NULL on failure. */
KV_API kv_status* kv_open(const char* path, const kv_options* options, kv_index** index);
/* What the open found beside the file and did with it (a journal rolled back, read through or set aside,
 * and why); "" when there was nothing. Owned by the index; "" for NULL. */
KV_API const char* kv_journal_note(const kv_index* index);
/* Commits (unless read-only), closes the file and releases the index, also when the commit fails; the
 * status is the commit's. It is the index's last call: no other call may run on it meanwhile or after.
 * Refused (the index stays open) from inside a visitor. NULL does nothing. */
KV_API kv_status* kv_close(kv_index* index);
/* Closes the file without committing and releases the index: every change since the last commit (or since
 * the create) is undone in the file by its journal, so the file is byte for byte as that commit left it.
 * On a read-only index, as kv_close. A failure (KV_BUSY when another process took the file meanwhile,
 * KV_IO_ERROR) leaves the journal beside the file, and the next open rolls it back. After a flush that
 * returned KV_COMMIT_UNKNOWN the file is left at whichever commit it holds, and the status is
 * KV_COMMIT_UNKNOWN again. The index is released also then; as for kv_close, it is the index's last call,
 * refused from inside a visitor. NULL does nothing. */
KV_API kv_status* kv_rollback(kv_index* index);
/* Commits every change since the last commit, durably. Nothing to do on a read-only index. On failure the
 * commit did not happen, unless the status is KV_COMMIT_UNKNOWN: then the file holds either state, and
 * only a reopen tells which (a retry could store the changes twice). The same holds for kv_close. */
KV_API kv_status* kv_flush(kv_index* index);

/* The space and the layout; 0 for a NULL index or a dimension outside the space. */
KV_API uint32_t kv_dimension(const kv_index* index);
KV_API uint32_t kv_bits(const kv_index* index, uint32_t dimension);
/* Bytes of one point in the byte form. */
KV_API uint32_t kv_point_bytes(const kv_index* index);
KV_API uint32_t kv_node_size(const kv_index* index);
/* Items one inner node (boxes) and one leaf node (points) holds. */
KV_API uint32_t kv_inner_capacity(const kv_index* index);
KV_API uint32_t kv_leaf_capacity(const kv_index* index);
/* Points stored. */
KV_API uint64_t kv_count(const kv_index* index);
/* Levels of the tree; 1 for a new tree. */
KV_API uint32_t kv_height(const kv_index* index);
KV_API int kv_is_read_only(const kv_index* index);

/* Stores a point with a value; the same point may be stored any number of times. A failure in the file
 * (KV_IO_ERROR, KV_CORRUPTION) leaves the index refusing every further change with that status, while
 * queries still answer from what is intact; reopening brings back the last commit. */
KV_API kv_status* kv_insert(kv_index* index, const uint64_t* point, int32_t value);
KV_API kv_status* kv_insert_bytes(kv_index* index, const uint8_t* point, int32_t value);
/* Stores `count` points (count x dimension words, or count x kv_point_bytes bytes, point after point) with
 * their values, in order. Every point is checked before the first is stored, so an invalid argument stores
 * none. `*inserted` (may be NULL) receives how many were stored, also on failure. */
KV_API kv_status* kv_insert_batch(kv_index* index, size_t count, const uint64_t* points, const int32_t* values,
                                  size_t* inserted);
KV_API kv_status* kv_insert_batch_bytes(kv_index* index, size_t count, const uint8_t* points,
                                        const int32_t* values, size_t* inserted);

/* Deletes. kv_delete removes every stored copy of the point that carries `value`; kv_delete_box removes
 * every point inside the box (both corners included; a low corner above the high one in any dimension is
 * an invalid argument). `*removed` (may be NULL) receives how many items went; none matching is a success
 * with 0. The file keeps its format: the slots deletes free are filled from its end, and it shrinks at the
 * next commit. As for inserts, only a commit makes deletes durable, and a failure in the file leaves the
 * index refusing every further change; `*removed` then counts what went before it, which the last commit
 * still holds. */
KV_API kv_status* kv_delete(kv_index* index, const uint64_t* point, int32_t value, uint64_t* removed);
KV_API kv_status* kv_delete_bytes(kv_index* index, const uint8_t* point, int32_t value, uint64_t* removed);
KV_API kv_status* kv_delete_box(kv_index* index, const uint64_t* low, const uint64_t* high, uint64_t* removed);
KV_API kv_status* kv_delete_box_bytes(kv_index* index, const uint8_t* low, const uint8_t* high, uint64_t* removed);

/* Queries. A box is its low and its high corner, both included; a low corner above the high one in any
 * dimension is an invalid argument. Results come in the tree's depth-first order, the order of the f_
 * queries. A visitor is called once per result with the point (valid only during the call) and its value;
 * it returns 0 to go on, anything else to stop the query there. A NULL visitor only counts. `limit` stops
 * the query after that many results (0: no limit). `*found` (may be NULL) receives the number of results
 * given to the visitor (or counted). A query that meets a damaged node goes past it and returns
 * KV_CORRUPTION (or KV_IO_ERROR when the node could not be read) naming it: the results given are then
 * incomplete. Stopping early and reaching the limit are successes. */
typedef int (*kv_visitor)(void* context, const uint64_t* point, int32_t value);
typedef int (*kv_byte_visitor)(void* context, const uint8_t* point, int32_t value);

/* Every point inside the box. */
KV_API kv_status* kv_query(kv_index* index, const uint64_t* low, const uint64_t* high, uint64_t limit,
                           kv_visitor visitor, void* context, uint64_t* found);
KV_API kv_status* kv_query_bytes(kv_index* index, const uint8_t* low, const uint8_t* high, uint64_t limit,
                                 kv_byte_visitor visitor, void* context, uint64_t* found);
/* Every stored copy of one point: the box of that point alone. */
KV_API kv_status* kv_find(kv_index* index, const uint64_t* point, uint64_t limit, kv_visitor visitor,
                          void* context, uint64_t* found);
KV_API kv_status* kv_find_bytes(kv_index* index, const uint8_t* point, uint64_t limit, kv_byte_visitor visitor,
                                void* context, uint64_t* found);

/* The smallest box holding every stored point: its low corner (each coordinate the least any point has)
 * into `low`, its high corner into `high`, each a point of the form asked in; read from the root's entries,
 * so it costs one node, not a walk. `*empty` (may be NULL) receives 1 for a tree without points, which
 * leaves both corners as they were, else 0; also 1 on failure. The word form of a space wider than 64 bits
 * in a dimension is KV_INVALID_ARGUMENT. A root that cannot be read is KV_CORRUPTION or KV_IO_ERROR. */
KV_API kv_status* kv_bounds(kv_index* index, uint64_t* low, uint64_t* high, int* empty);
KV_API kv_status* kv_bounds_bytes(kv_index* index, uint8_t* low, uint8_t* high, int* empty);

/* Runs `box_count` box queries (corners point after point, as for inserts), each up to `limit` results
 * (0: no limit), and gives all results in one object. Every box is checked before the first query runs.
 * `*results` is the new object, owned by the caller; it is also set when a box met damage (the status then
 * names the first such box and node, and that box's results are incomplete); NULL on any other failure. */
KV_API kv_status* kv_query_batch(kv_index* index, size_t box_count, const uint64_t* lows, const uint64_t* highs,
                                 uint64_t limit, kv_results** results);
KV_API kv_status* kv_query_batch_bytes(kv_index* index, size_t box_count, const uint8_t* lows,
                                       const uint8_t* highs, uint64_t limit, kv_results** results);
/* The results of box b are those from offsets[b] up to offsets[b + 1]; offsets has box_count + 1 entries. */
KV_API size_t kv_results_box_count(const kv_results* results);
KV_API const uint64_t* kv_results_offsets(const kv_results* results);
/* All results: their number, their values, and their points in the form the batch was asked in (NULL for
 * the other form): count x dimension words, or count x point-bytes bytes. NULL arrays when there are no
 * results. Valid until the object is released. */
KV_API uint64_t kv_results_count(const kv_results* results);
KV_API const int32_t* kv_results_values(const kv_results* results);
KV_API const uint64_t* kv_results_points(const kv_results* results);
KV_API const uint8_t* kv_results_point_bytes(const kv_results* results);
KV_API void kv_results_free(kv_results* results);

/* Nearest neighbours: the k stored points nearest to a query point, nearest first. Distances are exact
 * integers at every width: the squared Euclidean distance (the default; it orders as the Euclidean one
 * does), the Manhattan distance or the Chebyshev distance. Points at one distance come in the order of
 * their coordinates, compared as unsigned numbers from dimension 0 on, then of their values: the order
 * depends on the stored points alone, so trees holding the same points answer alike however they were
 * built. Exactly k results, fewer when the tree holds fewer; with ties, also every further point as far as
 * the k-th; with a largest distance, none farther (k = KV_ALL then gives every point within it, nearest
 * first). A query that meets a damaged node goes past it and returns KV_CORRUPTION (or KV_IO_ERROR) naming
 * it, with the results of the intact part of the tree. */
#define KV_ALL UINT64_MAX

typedef enum kv_metric {
  KV_SQUARED_EUCLIDEAN = 0,
  KV_MANHATTAN = 1,
  KV_CHEBYSHEV = 2
} kv_metric;

typedef struct kv_nearest_options kv_nearest_options; /* how to answer a nearest-neighbour query */

/* NULL when memory runs out; NULL options mean every default. Setters ignore a NULL options object. */
KV_API kv_nearest_options* kv_nearest_options_new(void);
KV_API void kv_nearest_options_free(kv_nearest_options* options);
/* Results per query point (default 1); KV_ALL for no limit. */
KV_API void kv_nearest_options_set_count(kv_nearest_options* options, uint64_t k);
/* Default KV_SQUARED_EUCLIDEAN; a value that names no metric makes the query an invalid argument. */
KV_API void kv_nearest_options_set_metric(kv_nearest_options* options, kv_metric metric);
/* Also every point as far as the k-th (default 0: exactly k). */
KV_API void kv_nearest_options_set_ties(kv_nearest_options* options, int with_ties);
/* The largest distance a result may have, `length` bytes least significant first (the options keep a copy;
 * NULL: no largest distance, the default). When memory for the copy runs out, queries with these options
 * return KV_NO_MEMORY until a later call sets it. */
KV_API void kv_nearest_options_set_max_distance(kv_nearest_options* options, const uint8_t* distance, size_t length);

/* The nearest points to one query point, or to each of `count` query points (point after point, as for
 * inserts; every point is checked before the first query runs), all in one results object: query q's
 * results are those from offsets[q] up to offsets[q + 1], in the point form asked in, with their values and
 * distances. `*results` is the new object, owned by the caller; it is also set when a query met damage;
 * NULL on any other failure. */
KV_API kv_status* kv_nearest(kv_index* index, const uint64_t* point, const kv_nearest_options* options,
                             kv_results** results);
KV_API kv_status* kv_nearest_bytes(kv_index* index, const uint8_t* point, const kv_nearest_options* options,
                                   kv_results** results);
KV_API kv_status* kv_nearest_batch(kv_index* index, size_t count, const uint64_t* points,
                                   const kv_nearest_options* options, kv_results** results);
KV_API kv_status* kv_nearest_batch_bytes(kv_index* index, size_t count, const uint8_t* points,
                                         const kv_nearest_options* options, kv_results** results);
/* Bytes of each result's distance, least significant first: enough for the largest distance of the space
 * under the query's metric (0 for the results of box queries). The distances lie back to back, count x
 * distance-bytes bytes; NULL when there are none. */
KV_API uint32_t kv_results_distance_bytes(const kv_results* results);
KV_API const uint8_t* kv_results_distances(const kv_results* results);
/* Bulk builds. A tree built from many points at once: the points are sorted (in memory up to the sort
 * memory option, beyond it through sorted runs in temporary files beside `path`), tiled into full nodes and
 * written as an ordinary tree file, which a later kv_open opens for queries, inserts and deletes. Packed
 * trees are about half the size of trees built by inserts and answer queries faster.
 * The file is created, or replaced when the overwrite option is set (an existing file without it is
 * KV_INVALID_ARGUMENT), only once the new tree is complete and durable: until then, after any failure and
 * after kv_builder_abort, the file is as it was and no temporary file stays beside it. A build killed with
 * its process leaves the file as it was too; a temporary file it leaves is removed by the next build of
 * that file. A file held by an open index is KV_BUSY when the build would replace it.
 * The node size option sizes the nodes as for kv_create; the cache options do not apply. A builder is
 * used from one thread at a time. */
/* Build: share of each leaf's capacity to fill, above 0 and at most 1 (default 1: full); lower fills leave
 * room for later inserts. Inner nodes take no more entries than the tree's fewest levels need. */
KV_API void kv_options_set_fill(kv_options* options, double fill);
/* Build: bytes the sort holds in memory before it spills runs (default 512 MiB; at least 1 MiB is taken).
 * The build's writes and inner nodes take a few MiB more. */
KV_API void kv_options_set_sort_memory(kv_options* options, uint64_t bytes);
/* Build: threads the sorts run on (default 0: one per hardware thread; at most 256 are taken). The file
 * built is byte for byte the same whatever the number, and the sort memory stays within its option. */
KV_API void kv_options_set_build_threads(kv_options* options, uint32_t threads);
/* Build: a function told how far a build has come, with `context` (NULL, the default: none). While sorting
 * it is told the points taken so far each time a sorted run spills (`total` 0); while writing, the points
 * written to leaves so far of `total`. It runs on the thread of the call that builds, and must not call
 * into the builder. */
typedef enum kv_build_phase {
  KV_BUILD_SORTING = 0,
  KV_BUILD_WRITING = 1
} kv_build_phase;
typedef void (*kv_build_progress)(void* context, kv_build_phase phase, uint64_t done, uint64_t total);
KV_API void kv_options_set_build_progress(kv_options* options, kv_build_progress progress, void* context);

/* Builds `path` in a space of `dimension` dimensions of `bits[i]` bits (as kv_create) from `count` points
 * (count x dimension words, or count x point-bytes bytes) and their values. Every point is checked first:
 * one that does not fit the space is KV_INVALID_ARGUMENT and nothing is built. */
KV_API kv_status* kv_build(const char* path, uint32_t dimension, const uint32_t* bits, size_t count,
                           const uint64_t* points, const int32_t* values, const kv_options* options);
KV_API kv_status* kv_build_bytes(const char* path, uint32_t dimension, const uint32_t* bits, size_t count,
                                 const uint8_t* points, const int32_t* values, const kv_options* options);
/* A build whose points come in one call after another, any number of them. `*builder` is the new builder,
 * or NULL on failure; it is released by kv_builder_finish or kv_builder_abort. */
KV_API kv_status* kv_builder_open(const char* path, uint32_t dimension, const uint32_t* bits,
                                  const kv_options* options, kv_builder** builder);
/* Adds points. A point that does not fit the space is KV_INVALID_ARGUMENT and the build goes on without it
 * (a batch is checked whole first: one bad point adds none of it). A failure of the build itself (a
 * temporary file that cannot be written: KV_IO_ERROR with the system's text; KV_NO_MEMORY) ends it: every
 * later call on the builder returns that status, and only kv_builder_abort or kv_builder_finish remain. */
KV_API kv_status* kv_builder_add(kv_builder* builder, const uint64_t* point, int32_t value);
KV_API kv_status* kv_builder_add_bytes(kv_builder* builder, const uint8_t* point, int32_t value);
KV_API kv_status* kv_builder_add_batch(kv_builder* builder, size_t count, const uint64_t* points,
                                       const int32_t* values);
KV_API kv_status* kv_builder_add_batch_bytes(kv_builder* builder, size_t count, const uint8_t* points,
                                             const int32_t* values);
/* Points added so far; 0 for NULL. */
KV_API uint64_t kv_builder_count(const kv_builder* builder);
/* Sorts, packs and writes the tree and puts it in the file's place, then releases the builder, whatever
 * the outcome (on failure the file is as it was). */
KV_API kv_status* kv_builder_finish(kv_builder* builder);
/* Gives the build up and releases the builder; the file is as it was. NULL does nothing. */
KV_API void kv_builder_abort(kv_builder* builder);
/* Repacks the tree file `path` from its own points, the remedy for half-full nodes after many inserts or
 * deletes: reads every point as of the last commit (a journal left by a crash is rolled back first), builds
 * a packed tree of them with the fill and sort memory options and puts it in the file's place. The space
 * and node size stay the file's; the other options do not apply. The file is held alone from the first
 * read to the replacement (on a system that cannot replace an open file, to just before it), so no other
 * index or process reads or changes it in between (one that holds it already, a reader too, is KV_BUSY). On any failure (a damaged tree: KV_CORRUPTION) the file is byte
 * for byte as it was and no temporary file stays beside it. `*points` (may be NULL) receives the number
 * of points the new tree holds, 0 on failure. */
KV_API kv_status* kv_rebuild(const char* path, const kv_options* options, uint64_t* points);

/* The tree's make-up, as the header counts it: inner and leaf nodes, and the entries of the inner nodes
 * (the points are kv_count). 0 for a NULL index. */
KV_API uint64_t kv_inner_node_count(const kv_index* index);
KV_API uint64_t kv_leaf_node_count(const kv_index* index);
KV_API uint64_t kv_inner_entry_count(const kv_index* index);

/* Node cache counts of the box and point queries (kv_query, kv_find, their byte forms and batches; every
 * box of a batch counts as a query) since the index was opened, summed over every tree a read-only index
 * lends (see Threads): the reads asked of the cache, and of those the reads it made from the file. The
 * call waits for the queries under way to end. 0 for a NULL index or an unknown counter. */
typedef enum kv_cache_counter {
  KV_CACHE_QUERIES = 0,           /* queries counted */
  KV_CACHE_INNER_READS = 1,       /* inner nodes the queries read from the cache */
  KV_CACHE_INNER_FILE_READS = 2,  /* of those, the ones read from the file */
  KV_CACHE_LEAF_READS = 3,        /* leaves the queries read from the cache */
  KV_CACHE_LEAF_FILE_READS = 4    /* of those, the ones read from the file */
} kv_cache_counter;
KV_API uint64_t kv_cache_count(kv_index* index, kv_cache_counter counter);

/* Walks. kv_walk visits the tree's nodes depth-first in entry order, the root
 * first, each node once, and hands each to the visitor as a kv_node, valid only during the call. The root
 * is at level 0 and the leaves at level kv_height. `levels` is how many levels from the root are visited
 * (0: all of them); nodes below are not read. With `with_points` non-zero a leaf comes with its points and
 * values. The visitor returns 0 to go on, anything else to stop the walk there, which is a success.
 * A link that leads outside the nodes, to a node of the wrong kind or level or to a node reached before,
 * and a node that cannot be read, are passed by: the walk goes on with the rest and returns KV_CORRUPTION
 * (or KV_IO_ERROR when a read failed) naming the first such problem and how many there were; the nodes
 * visited are then not the whole tree. Runs as a query does (see Threads); changes nothing. */
typedef struct kv_node {
  uint32_t level;       /* 0: the root */
  uint32_t slot;        /* the node's number in the file */
  int is_leaf;
  uint32_t item_count;  /* entries of an inner node, points of a leaf */
  int64_t parent;       /* slot of the inner node whose entry links here; -1 for a link of the header */
  uint32_t entry;       /* that entry's order in the parent */
  /* The box of everything the node holds, both corners included; NULL for a node without items. The word
   * form is NULL too when a dimension is wider than 64 bits. */
  const uint64_t* low;
  const uint64_t* high;
  const uint8_t* low_bytes;
  const uint8_t* high_bytes;
  /* A leaf's points and values with `with_points`, item_count of each (points as for inserts); NULL
   * otherwise, and the word form NULL when a dimension is wider than 64 bits. */
  const uint64_t* points;
  const uint8_t* point_bytes;
  const int32_t* values;
} kv_node;
typedef int (*kv_node_visitor)(void* context, const kv_node* node);
KV_API kv_status* kv_walk(kv_index* index, uint32_t levels, int with_points, kv_node_visitor visitor,
                          void* context);

/* Checks the whole tree: boxes that hold their subtrees, links of the right kind, level and range, no node
 * reached twice, no overfull node, and header counts that match the nodes. NULL for a sound tree;
 * KV_CORRUPTION whose message lists the problems found, one a line, in the order of a depth-first walk (at
 * most 100, then a line saying that more were found). Changes nothing. */
KV_API kv_status* kv_check(kv_index* index);

#ifdef __cplusplus
}
#endif

#endif /* KELVARA_INDEX_H */
