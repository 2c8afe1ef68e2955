// The help texts of the module: what help(kelvara.Tree.query) and the stubs' readers see.
#pragma once

namespace docs {

// Becomes the module's __doc__. Like the other texts it is a raw string, so quotes, backslashes
// and line breaks stand as typed, but a closing parenthesis directly followed by a double quote
// would end it early. The list of exceptions has to agree with RegisterErrors and Check in
// Errors.cpp.
constexpr const char* kModule = R"(Kelvara: a disk-resident R-tree of points of a discrete space, numpy in and out.

A tree file holds points of D unsigned integer coordinates (each dimension 1 to 1024 bits wide), each
point carrying a signed 32-bit value; a point may be stored any number of times.

    import numpy as np, kelvara
    with kelvara.create("p.kv", bits=[32, 32]) as t:
        t.insert(np.array([[10, 20], [30, 5]], dtype=np.uint32), np.array([1, 2], dtype=np.int32))
        t.query([0, 0], [100, 100])          # array([1, 2], dtype=int32)

Coordinates of at most 64 bits come and go as unsigned numpy arrays; a space with a wider dimension takes
Python ints (lists or object arrays) and answers object arrays of Python ints, exact at any width.
Failures raise kelvara.Error (and its subclasses CorruptionError, ReadOnlyError, BusyError,
CommitUnknownError), OSError with the system's errno and text (FileExistsError for a file that create,
build or builder would replace without overwrite=True), ValueError or TypeError naming the argument, or
MemoryError. Every call that reads or writes a tree releases the GIL.)";

// The promise to close on exit rests on the __exit__ bound in Module.cpp, which ignores its
// arguments: a with block left by an exception closes the tree too, and so commits the changes
// made before it. Builder differs here, as it aborts.
constexpr const char* kTree = R"(An open tree file; made by kelvara.create or kelvara.open (after kelvara.build).

Changes reach the file at once but are committed only by flush and close: after a crash the file opens at
its last commit. Used as a context manager, the tree is closed (and so committed) on exit. One tree may be
used from several threads; the calls on it run one at a time, without the GIL. A closed tree raises
ValueError for everything but close, closed and the space's description.)";

// The first line is a signature kept by hand, because Module.cpp switches off the generated ones;
// its defaults must equal those bound there. The 2 GiB ceiling is kLargestCacheBytes, 2 << 30 =
// 2147483648. The FileExistsError comes from Check, which raises an OSError when an
// invalid-argument status carries a system error number.
constexpr const char* kCreate = R"(create(path, bits, node_size=0, cache_bytes=16 << 20, overwrite=False) -> Tree

Creates the tree file `path` for a space of len(bits) dimensions, dimension i
bits[i] bits wide (1 to 1024), and opens it for reading and writing.

node_size: bytes of one node; 0 (the default) sizes it to hold 30 boxes of the space.
cache_bytes: memory of the node cache (default 16 MiB, at most 2 GiB).
overwrite: replace an existing file; without it an existing file raises FileExistsError (errno EEXIST), as
open(path, "x") does.
The empty tree is committed before the call returns. Raises BusyError when another index holds the file.)";

// The defaults here repeat the bound ones, and 16 << 20 is 16777216 bytes. For threads, None and 1
// are far apart: ReadThreads hands None on as 0, which leaves the number to the API, while 1 asks
// for a single thread.
constexpr const char* kOpen = R"(open(path, readonly=False, cache_bytes=16 << 20, threads=None, readers_only=False, map_bytes=0) -> Tree

Opens the tree file `path`; its space and node size come from the file.

readonly: open for reading only; any number of read-only trees (in any processes) may share a file.
cache_bytes: memory of the node cache (default 16 MiB, at most 2 GiB); a read-only tree has one per thread
  querying it at once.
threads: a read-only tree's query_many and nearest_many spread their queries over this many threads (the
  caller's among them), at most one per hardware thread; None (the default) is one per hardware thread, 1
  the calling thread alone. Results come in the order one thread gives them. A tree open for writing runs
  every call on the calling thread.
readers_only: with readonly, share the file with readers only: while this tree is open no writer may open
  the file (kelvara.open for writing, and kelvara.build over it, raise BusyError), and opening it while a
  writer holds the file raises BusyError. In return its queries take no file lock and look for no commit
  (a read-only tree beside a writer takes its lock for a short lease that the calls following join, which
  costs per-call queries little).
map_bytes: with readonly, read the nodes the cache misses from a view of the first map_bytes bytes of the
  file mapped into memory, a copy instead of a system call (0, the default: no view). Where the system
  refuses the view, reads go through calls. The answers are the same; the risk is a signal that ends the
  process where a read call would raise OSError: a disk failing under a mapped page, or a file cut short by
  a program that ignores the file's locks. The pages of the file the queries touch count in the process's
  resident memory. On Windows only a readers_only tree maps.
A file left with a journal by a crash is first rolled back to its last commit. Raises OSError when the file
cannot be opened, CorruptionError when it is not a sound tree file, BusyError when a writer holds it.)";

// Bound as a property, so the text opens with the value and not with a call. cBoundsCollector
// takes each dimension by itself, so a corner need not be a stored point: (3, 9) and (7, 2) give
// low (3, 2) and high (7, 9).
constexpr const char* kBounds = R"((low, high): the corners of the smallest box holding every point, as arrays
of shape (d,) (uint64, or Python ints in a space wider than 64 bits); None for an empty tree. Read from the
root node's entries, so it costs one node however many points the tree holds.)";

// The range given for fill is the one SetBuildOptions enforces: 1.0 passes, 0 raises ValueError.
// The default 512 << 20 is 536870912 bytes and comes from defaultSortMemory in Module.cpp, so both
// places change together.
constexpr const char* kBuild = R"(build(path, points, values, bits, node_size=0, fill=1.0, memory_bytes=512 << 20, overwrite=False, threads=None) -> None

Builds the tree file `path` at once from all its points: sorted and packed, about half the size of a tree
built by inserts and faster to query; kelvara.open then opens it for queries, inserts and deletes.

points, values: as for Tree.insert; bits, node_size, overwrite: as for kelvara.create.
fill: share of each leaf's capacity to fill, above 0 and at most 1; lower fills leave room for inserts.
memory_bytes: memory the sort holds before it spills sorted runs to temporary files beside `path`.
threads: threads the sorts run on; None (the default) is one per hardware thread. The file is the same
  bytes whatever the number.
The file appears (or is replaced) only once the new tree is complete and durable; after a failure it is as
it was. Raises BusyError when an open tree holds the file.)";

// Leans on kBuild for the meaning of the options; an option whose rules change there changes here
// as well. The signature has build's options and defaults but no points or values, which come
// through add.
constexpr const char* kBuilderOpen = R"(builder(path, bits, node_size=0, fill=1.0, memory_bytes=512 << 20, overwrite=False, threads=None) -> Builder

A build of the tree file `path` whose points come in one add after another, any number of them, as from a
generator or a file read in chunks; the options are build's. Used as a context manager, the build is
finished on a clean exit and aborted on an exception.)";

// Describes the class, while kBuilderOpen describes the function that makes it. Leaving a with
// block after an explicit finish or abort does nothing more, since __exit__ first asks whether the
// build is done.
constexpr const char* kBuilder = R"(A bulk build in progress; made by kelvara.builder.

Points added are sorted (spilling to temporary files beside the target past memory_bytes) and packed into
the file by finish. Until then, after a failure and after abort, the file is as it was. A builder that is
neither finished nor aborted when it goes is aborted.)";

// Refers to kInsert for the accepted forms, so they are described in one place. A ValueError
// caught inside a with block lets the build go on; one that leaves the block makes __exit__ abort
// it.
constexpr const char* kBuilderAdd = R"(add(points, values) -> None

Adds points with their values, as Tree.insert takes them. A point that does not fit the space raises
ValueError and adds none of the call's points; the build goes on.)";

// That the builder is done even after a failure matters to __exit__: when finish raises inside a
// with block, the build is already over and is not aborted a second time.
constexpr const char* kBuilderFinish = R"(finish() -> None

Sorts, packs and writes the tree, and puts the file in place, durably. The builder is done afterwards,
also when this raises (the file is then as it was).)";

// Also what __exit__ calls when an exception leaves the with block of an unfinished build; the
// exception itself still reaches the caller.
constexpr const char* kBuilderAbort = R"(abort() -> None

Gives the build up; the file is as it was.)";

// The two forms of values are those ReadValues accepts: 7 given with three points becomes 7, 7, 7,
// and an array must have exactly one entry per point. A bool is refused with TypeError although
// Python counts it as an int.
constexpr const char* kInsert = R"(insert(points, values) -> None

Stores points with their values.

points: one point, shape (d,), or an (n, d) array of unsigned integers (any integer dtype; negative
  numbers are refused), or nested lists of ints; Python ints for dimensions wider than 64 bits.
values: one int (given to every point) or an (n,) array of int32 values.
Every point is checked before the first is stored: a bad one stores none and raises ValueError. Raises
ReadOnlyError on a read-only tree.)";

// The length of the answer is the number of copies: a point stored twice with 5 and once with 8
// gives three values, and a point not stored gives an empty array.
constexpr const char* kFind = R"(find(point) -> values

The values stored at exactly `point` (shape (d,)), as an int32 array, one
per stored copy.)";

// The shape of the result depends on the flag: a bare array without points, a pair with them, so
// callers must not unpack the default form. As both corners count, low equal to high asks for a
// single position and gives every copy stored there.
constexpr const char* kQuery = R"(query(low, high, points=False) -> values, or (points, values)

The points inside the box from `low` to `high` (both corners included).

low, high: points of shape (d,); a low corner above the high one in any dimension raises ValueError.
points: also hand back the points themselves.
Returns the int32 array of their values, or with points=True the pair (points, values), where points is an
(n, d) uint64 array (an object array of Python ints in a space wider than 64 bits) and points[i] carries
values[i]. Results come in the tree's order. A query that meets a damaged node raises CorruptionError
(or OSError) rather than answer in part.)";

// Takes the same inclusive box as query: in one dimension, low 10 and high 20 cover 11
// coordinates. Copies of a point count one by one, as each is a stored point.
constexpr const char* kCount = R"(count(low, high) -> int

The number of points inside the box from `low` to `high` (both included),
counted without handing them over.)";

// The extra last offset lets every box be sliced the same way. Three boxes with 2, 0 and 3 results
// have offsets 0, 2, 2, 5: box 1 is the empty slice 2:2, and the last entry is the total.
constexpr const char* kQueryMany = R"(query_many(lows, highs, points=False) -> (values, offsets), or (points, values, offsets)

Runs m box queries in one call.

lows, highs: (m, d) arrays of the boxes' corners (or one box of shape (d,)).
Returns (values, offsets), or (points, values, offsets) with points=True: the results of box i are
values[offsets[i]:offsets[i + 1]] (and the same rows of points); offsets is an int64 array of m + 1.
Every box is checked before the first query runs. The boxes may come in any order: the call runs them
along a curve through the space, which keeps the node cache warm, and gives the results in the order given.
On a read-only tree the boxes are spread over the threads that kelvara.open was given.)";

// From (0, 0) to (3, 4) the distance is 25 in "l2", 7 in "l1" and 4 in "linf", so a Euclidean
// radius of 5 is max_distance=25. Squares outgrow a word soon: with bits=[32, 32] the largest "l2"
// distance is 2 * (2^32 - 1)^2, above 2^64, so distances come as Python ints, while "l1" still
// fits.
constexpr const char* kNearest = R"(nearest(point, k=1, max_distance=None, metric="l2", ties=False) -> (values, distances, points)

The k stored points nearest to `point` (shape (d,)), nearest first.

metric: "l2" (the squared Euclidean distance, which orders as the Euclidean one does), "l1" (Manhattan) or
  "linf" (Chebyshev). Distances are exact integers: a uint64 array, or an object array of Python ints
  where the space's largest distance passes 64 bits.
k: results wanted; None for no limit (with max_distance: every point within it).
max_distance: the largest distance a result may have, in the metric's terms (squared for "l2").
ties: also every further point as far as the k-th.
Points at one distance come in the order of their coordinates, then of their values, so the answer depends
on the stored points alone. points is an (n, d) array as query(points=True) gives.)";

// The third array is offsets, where nearest gives points, so the two results do not unpack alike.
// Offsets are needed because the slices can differ in length: ties may add to the k results, while
// max_distance or a small tree may leave fewer.
constexpr const char* kNearestMany = R"(nearest_many(points, k=1, max_distance=None, metric="l2", ties=False) -> (values, distances, offsets)

The nearest points to each of m query points (an (m, d) array) in one call, with the options of nearest:
the results of query point i are values[offsets[i]:offsets[i + 1]] and the same slice of distances. As in
query_many, the points may come in any order. On a read-only tree the points are spread over the threads
that kelvara.open was given.)";

// Point and value must both match. With a point stored as 1, 1 and 2, deleting it with value 1
// answers 2 and leaves the copy that carries 2.
constexpr const char* kDelete = R"(delete(point, value) -> int

Removes every stored copy of `point` that carries `value`, and answers how many went (0 when none
matched). With an (n, d) array of points and n values (or one value for all), deletes each in turn, in
one call. Only a commit (flush, close) makes deletes durable. Raises ReadOnlyError on a read-only tree.)";

// Values play no part here, unlike in delete. As there, the removal becomes durable with the next
// flush or close.
constexpr const char* kDeleteBox = R"(delete_box(low, high) -> int

Removes every point inside the box from `low` to `high` (both included), and answers how many went.)";

// Problems are returned and not raised, so a caller has to look at the list. It can have 101
// entries: 100 problems and the line saying that there are more.
constexpr const char* kCheck = R"(check() -> list of problems

Walks the whole tree and checks its structure: boxes that hold their subtrees, links of the right kind,
level and range, no node reached twice, no overfull node, header counts that match the nodes. Returns the
problems found, one string each in the order of a depth-first walk (at most 100, then one saying that more
were found); an empty list for a sound tree. Changes nothing.)";

// Sets a new point to come back to: after a crash the file opens with what the last flush
// committed, and later changes are gone.
constexpr const char* kFlush = R"(flush() -> None

Commits every change since the last commit, durably. Nothing to do on a
read-only tree.)";

// Since __exit__ calls this, a failed commit shows up as an exception at the end of the with
// block. The tree is closed by then, so calling close again does not retry the commit.
constexpr const char* kClose = R"(close() -> None

Commits (unless read-only) and closes the file; closing a closed tree does
nothing. The tree is closed even when the commit fails, which then raises.)";

// The keys are listed by hand, and callers look figures up by these names; a key added or renamed
// in cTree::Stats has to change here too.
constexpr const char* kStats = R"(stats() -> dict

The tree's figures as a dict: points, height, dims, bits, node_size,
inner_capacity (boxes per inner node), leaf_capacity (points per leaf), point_bytes (bytes of one point in
the file) and readonly.)";

}  // namespace docs
