#!/usr/bin/python3
"""The Python package side by side with Python Rtree (libspatialindex through ctypes, Debian's python3-rtree)
on uniform 2-D points of 32-bit coordinates, both on disk with 8 KiB pages and a 16 MiB cache.

Per-call loops (one Python call per point or query) for both, and Kelvara's batch calls beside them: Rtree's
insert loop and stream bulk load against Kelvara's insert loop, insert of arrays and build; box queries
(Rtree's intersection loop against query in a loop and query_many); nearest k = 10 (nearest in a loop and
nearest_many); deletes. Each library runs in its own process, pinned to one core, the two alternating run by
run; figures are medians. The build and the batch calls run once more on threads, one per core of
--batch-cores (default: the cores the script may run on), the batches on a read-only tree, with the process
let onto those cores for these three rows only. Both must return the same number of box results and the same nearest distances.

  taskset -c 10,11 bench/python_bench.py --batch-cores 10-14   1 M points, three runs each; writes
                                                               bench/results/python.md
  bench/python_bench.py --smoke                                a few thousand points, one run; writes nothing
Run it with Debian's interpreter (/usr/bin/python3), which has numpy and rtree (bench/setup.sh installs them).
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH_DIR)
import run as bench  # noqa: E402  (the report helpers)
ROOT = os.path.dirname(BENCH_DIR)
BUILD_DIR = os.path.join(BENCH_DIR, "build-python")
RESULTS = os.path.join(BENCH_DIR, "results", "python.md")
PYTHON = "/usr/bin/python3"
SEED = 20261225
PAGE_SIZE = 8192
CACHE_BYTES = 16 << 20
SIDE = 2**32
FULL = {"n": 1_000_000, "boxes": 100_000, "nearest": 10_000, "deletes": 5_000}
SMOKE = {"n": 3_000, "boxes": 300, "nearest": 300, "deletes": 300}
CHECKED_NEAREST = 200  # queries whose ten distances both libraries report for the comparison

# (result key, what it measures, Rtree's figure it stands against)
FIGURES = [
    ("insert_loop", "insert, one point per call", "insert_loop"),
    ("insert_array", "insert of arrays (one call)", "insert_loop"),
    ("bulk", "bulk load: Rtree's stream load, Kelvara's build", "bulk"),
    ("query_loop", "box query, one per call", "query_loop"),
    ("query_many", "box queries, query_many (one call)", "query_loop"),
    ("nearest_loop", "nearest k = 10, one per call", "nearest_loop"),
    ("nearest_many", "nearest k = 10, nearest_many (one call)", "nearest_loop"),
    ("bulk_threads", "bulk load: Kelvara's build on {threads} threads", "bulk"),
    ("query_many_threads", "box queries, query_many on {threads} threads", "query_loop"),
    ("nearest_many_threads", "nearest k = 10, nearest_many on {threads} threads", "nearest_loop"),
    ("delete_loop", "delete, one point per call", "delete_loop"),
]


def workload(sizes):
    """Points, box corners (about ten points per box) and nearest-query points, the same in every process."""
    rng = np.random.default_rng(SEED)
    points = rng.integers(0, SIDE, size=(sizes["n"], 2), dtype=np.uint64)
    side = int(SIDE * (10 / sizes["n"]) ** 0.5)
    lows = rng.integers(0, SIDE - side, size=(sizes["boxes"], 2), dtype=np.uint64)
    highs = lows + np.uint64(side)
    targets = rng.integers(0, SIDE, size=(sizes["nearest"], 2), dtype=np.uint64)
    return points, lows, highs, targets


def core_list(text):
    """Cores as taskset names them: 10-14, or 10,12."""
    cores = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores.update(range(int(first), int(last or first) + 1))
    return cores


def rate(count, seconds):
    return count / seconds if seconds > 0 else 0.0


def squared_distances(points, ids, target):
    """Exact squared distances in Python ints, ascending: the coordinates' squares pass 2^53."""
    tx, ty = int(target[0]), int(target[1])
    return sorted((int(points[i][0]) - tx) ** 2 + (int(points[i][1]) - ty) ** 2 for i in ids)


def run_rtree(sizes, directory):
    from rtree import index
    points, lows, highs, targets = workload(sizes)
    coords = points.astype(np.float64).tolist()
    boxes = np.hstack([lows, highs]).astype(np.float64).tolist()
    near = targets.astype(np.float64).tolist()

    def properties():
        p = index.Property()
        p.dimension = 2
        p.pagesize = PAGE_SIZE
        p.buffering_capacity = CACHE_BYTES // PAGE_SIZE
        p.overwrite = True
        return p

    out = {}
    path = os.path.join(directory, "loop")
    start = time.perf_counter()
    tree = index.Index(path, properties=properties())
    for i, (x, y) in enumerate(coords):
        tree.insert(i, (x, y, x, y))
    tree.close()
    out["insert_loop"] = rate(len(coords), time.perf_counter() - start)

    start = time.perf_counter()
    stream = ((i, (x, y, x, y), None) for i, (x, y) in enumerate(coords))
    index.Index(os.path.join(directory, "bulk"), stream, properties=properties()).close()
    out["bulk"] = rate(len(coords), time.perf_counter() - start)

    reopened = properties()
    reopened.overwrite = False
    tree = index.Index(path, properties=reopened)
    start = time.perf_counter()
    results = 0
    for box in boxes:
        results += len(list(tree.intersection(box)))
    out["query_loop"] = rate(len(boxes), time.perf_counter() - start)
    out["box_results"] = results

    start = time.perf_counter()
    found = [list(tree.nearest((x, y, x, y), 10)) for x, y in near]
    out["nearest_loop"] = rate(len(near), time.perf_counter() - start)
    # Rtree hands back every point tied with the tenth: the ten nearest distances are compared.
    out["nearest_check"] = sum(sum(squared_distances(points, ids, targets[q])[:10])
                               for q, ids in enumerate(found[:CHECKED_NEAREST]))

    start = time.perf_counter()
    for i in range(sizes["deletes"]):
        x, y = coords[i]
        tree.delete(i, (x, y, x, y))
    tree.close()
    out["delete_loop"] = rate(sizes["deletes"], time.perf_counter() - start)
    return out


def run_kelvara(sizes, directory, cores):
    sys.path.insert(0, os.path.join(BUILD_DIR, "python"))
    import kelvara
    points, lows, highs, targets = workload(sizes)
    values = np.arange(len(points), dtype=np.int32)
    coords = points.tolist()
    low_list, high_list, near = lows.tolist(), highs.tolist(), targets.tolist()
    options = {"bits": [32, 32], "node_size": PAGE_SIZE, "cache_bytes": CACHE_BYTES, "overwrite": True}

    out = {}
    path = os.path.join(directory, "loop.kv")
    start = time.perf_counter()
    tree = kelvara.create(path, **options)
    for i, point in enumerate(coords):
        tree.insert(point, i)
    tree.close()
    out["insert_loop"] = rate(len(coords), time.perf_counter() - start)

    start = time.perf_counter()
    with kelvara.create(os.path.join(directory, "array.kv"), **options) as tree:
        tree.insert(points, values)
    out["insert_array"] = rate(len(points), time.perf_counter() - start)

    start = time.perf_counter()
    kelvara.build(os.path.join(directory, "bulk.kv"), points, values, bits=[32, 32], node_size=PAGE_SIZE, threads=1)
    out["bulk"] = rate(len(points), time.perf_counter() - start)

    tree = kelvara.open(path, readonly=True, readers_only=True, cache_bytes=CACHE_BYTES, threads=1)
    start = time.perf_counter()
    results = 0
    for low, high in zip(low_list, high_list):
        results += len(tree.query(low, high))
    out["query_loop"] = rate(len(low_list), time.perf_counter() - start)
    out["box_results"] = results

    start = time.perf_counter()
    found, offsets = tree.query_many(lows, highs)
    out["query_many"] = rate(len(lows), time.perf_counter() - start)
    if len(found) != results:
        raise SystemExit(f"query_many found {len(found)} values, the query loop {results}")

    start = time.perf_counter()
    nearest = [tree.nearest(point, k=10)[0] for point in near]
    out["nearest_loop"] = rate(len(near), time.perf_counter() - start)
    out["nearest_check"] = sum(sum(squared_distances(points, ids, targets[q]))
                               for q, ids in enumerate(nearest[:CHECKED_NEAREST]))
    start = time.perf_counter()
    many, _, _ = tree.nearest_many(targets, k=10)
    out["nearest_many"] = rate(len(targets), time.perf_counter() - start)
    if len(many) != 10 * len(targets):
        raise SystemExit(f"nearest_many found {len(many)} values for {len(targets)} queries of ten")
    tree.close()

    # The batch threads start from this one and inherit its cores.
    own = os.sched_getaffinity(0)
    os.sched_setaffinity(0, cores)
    start = time.perf_counter()
    kelvara.build(os.path.join(directory, "bulk.kv"), points, values, bits=[32, 32], node_size=PAGE_SIZE,
                  overwrite=True, threads=len(cores))
    out["bulk_threads"] = rate(len(points), time.perf_counter() - start)
    with kelvara.open(path, readonly=True, readers_only=True, cache_bytes=CACHE_BYTES,
                      threads=len(cores)) as tree:
        # One untimed pass opens every thread's tree and fills its cache, as the loops filled the one above.
        tree.query_many(lows, highs)
        start, cpu = time.perf_counter(), time.process_time()
        spread, _ = tree.query_many(lows, highs)
        out["query_many_threads"] = rate(len(lows), time.perf_counter() - start)
        out["query_many_threads_cpu"] = rate(len(lows), time.process_time() - cpu)
        start, cpu = time.perf_counter(), time.process_time()
        spread_near, _, _ = tree.nearest_many(targets, k=10)
        out["nearest_many_threads"] = rate(len(targets), time.perf_counter() - start)
        out["nearest_many_threads_cpu"] = rate(len(targets), time.process_time() - cpu)
    os.sched_setaffinity(0, own)
    if spread.tolist() != found.tolist() or spread_near.tolist() != many.tolist():
        raise SystemExit("the batches spread over threads answered otherwise than on one thread")

    tree = kelvara.open(path, cache_bytes=CACHE_BYTES)
    start = time.perf_counter()
    for i in range(sizes["deletes"]):
        tree.delete(coords[i], i)
    tree.close()
    out["delete_loop"] = rate(sizes["deletes"], time.perf_counter() - start)
    return out


def run_one(library, sizes_name, core, cores):
    with tempfile.TemporaryDirectory(prefix=f"pybench-{library}-") as directory:
        command = [PYTHON, os.path.abspath(__file__), "--runner", library, "--sizes-name", sizes_name,
                   "--dir", directory, "--cores", ",".join(map(str, sorted(cores)))]
        done = subprocess.run(command, capture_output=True, text=True,
                              preexec_fn=lambda: os.sched_setaffinity(0, {core}))
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0 or not lines:
        raise SystemExit(f"{library} runner failed (exit {done.returncode}): {done.stderr.strip()[-2000:]}")
    return json.loads(lines[-1])


def build():
    steps = [[os.path.join(BENCH_DIR, "setup.sh")],
             ["cmake", "-S", ROOT, "-B", BUILD_DIR, "-DCMAKE_BUILD_TYPE=Release", "-DKELVARA_BUILD_TESTS=OFF",
              "-DKELVARA_BUILD_TOOLS=OFF", "-DKELVARA_BUILD_PYTHON=ON", f"-DKELVARA_PYTHON={PYTHON}"],
             ["cmake", "--build", BUILD_DIR, "-j", str(min(8, os.cpu_count() or 1)), "--target", "kelvara_python"]]
    for step in steps:
        if subprocess.run(step, stdout=subprocess.DEVNULL).returncode != 0:
            raise SystemExit(f"{' '.join(step)} failed")


def report(medians, runs, sizes, core, cores):
    rtree, ours = medians["rtree"], medians["kelvara"]
    lines = [f"# The Python package against Python Rtree 1.0.1 (median of {runs} run{'s' * (runs > 1)})", "",
             "| operation | Rtree /s | Kelvara /s | Kelvara ÷ Rtree |", "|---|---:|---:|---:|"]
    for key, title, peer in FIGURES:
        title = title.format(threads=len(cores))
        lines.append(f"| {title} | {rtree[peer]:,.0f} | {ours[key]:,.0f} | {ours[key] / rtree[peer]:,.1f}× |")
    lines += ["", f"{sizes['n']:,} uniform points of two 32-bit coordinates; {sizes['boxes']:,} boxes of about ten "
              f"points each ({rtree['box_results']:,} results in all, the same for both); {sizes['nearest']:,} "
              f"nearest queries; {sizes['deletes']:,} deletes of stored points. Figures are operations (points, "
              "queries, deletes) per second, each loop a Python loop of one call per operation; the batch rows "
              "stand against Rtree's loop (its stream load for build). Inserts include the close. Queries and "
              "deletes run on the file the insert loop wrote, closed and reopened. Both libraries on disk, 8 KiB "
              "pages (Rtree: pagesize 8192, buffering_capacity 2048, its default R*-tree; Kelvara: node_size 8192, "
              "cache_bytes 16 MiB). The sums of the ten nearest squared distances of the first "
              f"{CHECKED_NEAREST} queries agree. The first build runs with threads=1; the loops and the one-thread "
              f"batches on a read-only open that keeps writers out (readers_only=True, threads=1); the rows on {len(cores)} threads with threads={len(cores)}, the "
              f"batches on another read-only open, the process let onto cores {','.join(map(str, sorted(cores)))} for "
              f"them alone, the batches after one untimed pass that fills every "
              f"thread's cache, against Rtree's loop on one core; per CPU-second of the process they ran "
              f"{ours['query_many_threads_cpu']:,.0f} box queries and {ours['nearest_many_threads_cpu']:,.0f} "
              f"nearest queries (one thread: {ours['query_many']:,.0f} and {ours['nearest_many']:,.0f} a second). "
              f"Python {sys.version.split()[0]}.", "", ""]
    return "\n".join(lines) + bench.closing_lines([], core)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--smoke", action="store_true", help="a few thousand points, one run, nothing written")
    parser.add_argument("--runs", type=int, default=3, help="runs per library (default 3)")
    parser.add_argument("--no-build", action="store_true", help="use the module already built")
    parser.add_argument("--batch-cores", type=core_list, default=os.sched_getaffinity(0),
                        help="cores of the threaded batch rows, as 10-14 or 10,12 (default: the script's own)")
    parser.add_argument("--runner", choices=["rtree", "kelvara"], help=argparse.SUPPRESS)
    parser.add_argument("--sizes-name", default="full", help=argparse.SUPPRESS)
    parser.add_argument("--dir", help=argparse.SUPPRESS)
    parser.add_argument("--cores", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.runner:
        sizes = SMOKE if args.sizes_name == "smoke" else FULL
        cores = {int(c) for c in args.cores.split(",")}
        out = run_rtree(sizes, args.dir) if args.runner == "rtree" else run_kelvara(sizes, args.dir, cores)
        print(json.dumps(out))
        return 0

    if not args.no_build:
        build()
    runs = 1 if args.smoke else args.runs
    sizes_name = "smoke" if args.smoke else "full"
    records = {"rtree": [], "kelvara": []}
    for run in range(runs):
        for library in (["rtree", "kelvara"] if run % 2 == 0 else ["kelvara", "rtree"]):
            print(f"  {library} run {run + 1}/{runs} ...", file=sys.stderr, flush=True)
            records[library].append(run_one(library, sizes_name, bench.RUN_CORE, args.batch_cores))
    for key in ("box_results", "nearest_check"):
        seen = {r[key] for rs in records.values() for r in rs}
        if len(seen) != 1:
            raise SystemExit(f"the libraries disagree on {key}: {sorted(seen)}")
    medians = {lib: {key: statistics.median(r[key] for r in rs) for key in rs[0]} for lib, rs in records.items()}
    bench.publish(RESULTS, report(medians, runs, SMOKE if args.smoke else FULL, bench.RUN_CORE, args.batch_cores),
                  args.smoke)
    return 0


if __name__ == "__main__":
    sys.exit(main())
