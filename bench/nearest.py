#!/usr/bin/env python3
"""Nearest-neighbour benchmark: Kelvara, insert-built and bulk-built, side by side with Boost.Geometry's rtree
(insert-built and packed), libspatialindex's nearestNeighborQuery and nanoflann's kd-tree, at k = 1, 10 and
100 around random points of 1 M uniform 2-D and 4-D points, every cache holding the whole tree. Each run is
one process of bench/run.py's runners, pinned to one core; the libraries alternate run by run and the
figures are medians. Every runner checks its first answers against a scan of all points.

  bench/nearest.py            three runs each; writes bench/results/nearest.md
  bench/nearest.py --smoke    tiny sizes, one run; writes nothing
"""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run as bench  # noqa: E402  (the shared runner machinery)

# (name in the table, runner, its own options)
VARIANTS = [
    ("kelvara", "kelvara", {"node-size": 8192}),
    ("kelvara 1 KiB nodes", "kelvara", {"node-size": 1024}),
    ("kelvara bulk-built", "kelvara", {"node-size": 8192, "build": "packed"}),
    ("boost", "boost", {}),
    ("boost packed", "boost", {"build": "packed"}),
    # Its queries are a hundred times slower: fewer of them keep its runs to minutes.
    ("spatialindex", "spatialindex", {"page-size": 8192, "nearest-queries": 2000}),
    ("nanoflann", "nanoflann", {}),
]
# Kelvara's variant and the peer it is held against, with the target ratio.
TARGETS = [("kelvara", "boost", 1.0), ("kelvara bulk-built", "boost packed", 1.0), ("kelvara", "spatialindex", 15.0)]
WORKLOADS = ["uniform2d", "uniform4d20"]
COUNTS = [1, 10, 100]
COMMON = {"point-queries": 0, "small-queries": 0, "large-queries": 0, "cache-mib": 64, "nearest-queries": 20000,
          "verify": 20}
SMOKE = {"n": 3000, "nearest-queries": 200}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--smoke", action="store_true", help="tiny sizes, one run, nothing written")
    parser.add_argument("--runs", type=int, default=3, help="runs per variant and workload (default 3)")
    parser.add_argument("--no-build", action="store_true", help="use the runners already built")
    parser.add_argument("--variants", help="comma-separated subset of the table's libraries (default: all)")
    parser.add_argument("--workloads", default=",".join(WORKLOADS), help="comma-separated subset of " + ",".join(WORKLOADS))
    parser.add_argument("--out", default=os.path.join(bench.RESULTS_DIR, "nearest.md"), help="the report's file")
    args = parser.parse_args()
    runs = 1 if args.smoke else args.runs
    variants = [v for v in VARIANTS if args.variants is None or v[0] in args.variants.split(",")]
    scratch = os.path.join(bench.BUILD_DIR, "scratch")
    os.makedirs(scratch, exist_ok=True)
    try:
        if not args.no_build:
            bench.build(sorted({runner for _, runner, _ in variants}))
        figures = {}  # (workload, variant) -> {k: [q/s of each run]}
        settings = {}
        for workload in [w for w in WORKLOADS if w in args.workloads.split(",")]:
            for run in range(runs):
                order = variants[run % len(variants):] + variants[:run % len(variants)]
                for name, runner, own in order:
                    options = dict(COMMON, **own)
                    options.update(SMOKE if args.smoke else {})
                    print(f"  {workload} {name} run {run + 1}/{runs} ...", end="", flush=True, file=sys.stderr)
                    record = bench.run_once(runner, workload, options, scratch)
                    if record is None or "nearest1_qps" not in record:
                        raise bench.BenchFailure(f"{name} gave no nearest-neighbour figures on {workload}")
                    print(f" {record['nearest10_qps']:,.0f} q/s at k 10", file=sys.stderr)
                    for k in COUNTS:
                        figures.setdefault((workload, name), {}).setdefault(k, []).append(record[f"nearest{k}_qps"])
                    settings[name] = record["settings"]
    except (bench.BenchFailure, bench.RunFailure) as failure:
        print(f"\nbench/nearest.py: FAILED: {failure}", file=sys.stderr)
        return 1
    med = {key: {k: statistics.median(values) for k, values in by_k.items()} for key, by_k in figures.items()}
    bench.publish(args.out, render(med, settings, runs), args.smoke)
    return 0


def render(med, settings, runs):
    lines = ["# Nearest neighbours", "",
             f"Queries per second, median of {runs} run(s); each run {COMMON['nearest-queries']:,} queries at each k "
             "(libspatialindex 2,000) around uniform random points of the domain, after one untimed pass of the "
             "same points at k = 1 (Kelvara's cache fills from the file on its first reads), the first 20 of each "
             "k checked against a scan.", "",
             "| workload | library | k = 1 | k = 10 | k = 100 |", "|---|---|---:|---:|---:|"]
    for workload in WORKLOADS:
        for name, _, _ in VARIANTS:
            row = med.get((workload, name))
            if row:
                lines.append(f"| {workload} | {name} | " + " | ".join(f"{row[k]:,.0f}" for k in COUNTS) + " |")
        for mine, peer, target in TARGETS:
            a, b = med.get((workload, mine)), med.get((workload, peer))
            if a and b:
                cells = [f"{a[k] / b[k]:.2f}×" for k in COUNTS]
                lines.append(f"| {workload} | {mine} ÷ {peer} (target {target:g}×) | " + " | ".join(cells) + " |")
    return "\n".join(lines + ["", ""]) + bench.closing_lines(
        [f"- {name}: {settings[name]}" for name, _, _ in VARIANTS if name in settings])


if __name__ == "__main__":
    sys.exit(main())
