"""Bulk builds side by side, run by bench/run.py --bulk: Kelvara's packed build beside its one-by-one inserts,
Boost's packing constructor (in memory), libspatialindex's STR bulk loader and SQLite with every insert in
one transaction. Build rates, then the query rates and file sizes of what each build made; bench/results/bulk.md.
With --sizes, Kelvara's packed trees from 10^4 to 10^8 points (bench/results/growth-bulk.md); with --threads,
Kelvara's build of 10 M points at each thread count, each run on as many cores (bench/results/bulk-threads.md).
"""

import os
import statistics
import sys

# (runner, build option, label)
VARIANTS = [("kelvara", "packed", "kelvara bulk"), ("kelvara", "insert", "kelvara insert"),
            ("boost", "packed", "boost packed"), ("spatialindex", "packed", "spatialindex STR"),
            ("sqlite", "packed", "sqlite one transaction")]
WORKLOADS = ["uniform2d", "uniform4d20"]
# The large comparison: 10 M points of uniform2d, Kelvara sorting in memory and through spilled runs.
LARGE_N = 10**7
SPILL_MIB = 64
LARGE_VARIANTS = [("kelvara", "packed", "kelvara bulk"),
                  ("kelvara", "packed", f"kelvara bulk, {SPILL_MIB} MiB budget"),
                  ("kelvara", "insert", "kelvara insert"), ("boost", "packed", "boost packed"),
                  ("spatialindex", "packed", "spatialindex STR")]
FIGURES = [("inserts_per_s", "build points/s"), ("point_qps", "point q/s"), ("small_qps", "small q/s"),
           ("large_qps", "large q/s"), ("file_bytes", "file MiB"), ("peak_rss_kib", "peak RSS MiB"),
           ("extra_rss_kib", "RSS beyond data MiB")]
# Kelvara's packed tree against: (label, figure, at least, or at most when negative)
# The growth of packed trees; sizes from GROWTH_ONE_RUN on run once (minutes each) and verify fewer queries.
GROWTH_SIZES = [10**4, 10**5, 10**6, 10**7, 10**8]
GROWTH_ONE_RUN = 10**8
GROWTH_FIGURES = [("inserts_per_s", "build points/s"), ("insert_seconds", "build s"), ("point_qps", "point q/s"),
                  ("small_qps", "small q/s"), ("large_qps", "large q/s"), ("file_bytes", "file MiB"),
                  ("peak_rss_kib", "peak RSS MiB"), ("extra_rss_kib", "RSS beyond data MiB")]
THREADS_N = 10**7
TARGETS = [("kelvara insert", "point_qps", 1.5), ("kelvara insert", "small_qps", 1.5),
           ("kelvara insert", "file_bytes", -0.6), ("boost packed", "small_qps", 1.0)]


def options_of(label, runner, build, common, kelvara_options, paged_options, bench):
    options = dict(common, build=build, **bench.own_options(runner, kelvara_options, paged_options))
    if label.endswith("MiB budget"):
        options["memory-mib"] = SPILL_MIB
    return options


def run_variants(bench, workload, variants, common, kelvara_options, paged_options, runs, scratch, failures):
    records = {}
    for run in range(runs):
        turn = variants[run % len(variants):] + variants[:run % len(variants)]
        for runner, build, label in turn:
            key = (workload, common.get("n"), label)
            if key in failures:
                continue
            options = options_of(label, runner, build, common, kelvara_options, paged_options, bench)
            print(f"  {workload} n={common.get('n', 'default')} {label} run {run + 1}/{runs} ...", end="",
                  flush=True, file=sys.stderr)
            try:
                record = bench.run_once(runner, workload, options, scratch)
            except bench.RunFailure as failure:
                failures[key] = str(failure)
                print(f" FAILED: {failure}", file=sys.stderr)
                continue
            if record is None:
                print(" not supported", file=sys.stderr)
                continue
            record["extra_rss_kib"] = record["peak_rss_kib"] - record["data_rss_kib"]
            print(f" {record['inserts_per_s']:,.0f} points/s", file=sys.stderr)
            records.setdefault((workload, record["n"], label), []).append(record)
    return records


def median_rows(records):
    return {key: {figure: statistics.median(r[figure] for r in runs) for figure, _ in FIGURES}
            for key, runs in records.items()}


def show(figure, value):
    if figure == "insert_seconds":
        return f"{value:,.2f}"
    if figure == "file_bytes":
        return "–" if value == 0 else f"{value / 2**20:,.1f}"
    if figure.endswith("rss_kib"):
        return f"{value / 1024:,.1f}"
    return f"{value:,.0f}"


def table(med, groups, labels, bench):
    lines = ["| workload | build | " + " | ".join(title for _, title in FIGURES) + " |",
             "|---|---|" + "---:|" * len(FIGURES)]
    for workload, n in groups:
        name = f"{workload} ({n:,})"
        present = [label for label in labels if (workload, n, label) in med]
        for label in present:
            row = med[(workload, n, label)]
            lines.append(f"| {name} | {label} | " + " | ".join(show(f, row[f]) for f, _ in FIGURES) + " |")
        if "kelvara bulk" in present:
            mine = med[(workload, n, "kelvara bulk")]
            for label in [label for label in present if not label.startswith("kelvara bulk")]:
                cells = [bench.ratio_text(bench.ratio(mine[f], med[(workload, n, label)][f])) for f, _ in FIGURES]
                lines.append(f"| {name} | kelvara bulk ÷ {label} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def target_lines(med, groups):
    lines = []
    for workload, n in groups:
        mine = med.get((workload, n, "kelvara bulk"))
        if mine is None:
            continue
        for label, figure, bound in TARGETS:
            other = med.get((workload, n, label))
            if other is None or not other[figure]:
                continue
            got = mine[figure] / other[figure]
            met = got >= bound if bound > 0 else got <= -bound
            lines.append(f"- {workload} ({n:,}): {figure} ÷ {label} = {got:.2f} "
                         f"({'at least' if bound > 0 else 'at most'} {abs(bound)}: {'met' if met else 'MISSED'})")
    return lines


def settings_lines(records, labels):
    lines = []
    for label in labels:
        seen = []
        for (_, _, of), runs in records.items():
            if of == label and runs[0]["settings"] not in seen:
                seen.append(runs[0]["settings"])
        lines += [f"- {label}: {settings}" for settings in seen]
    return lines


def kelvara_runs(bench, args, plan, runs, cores_of=lambda key: None):
    """{key: [record]} of bench_kelvara's packed builds over `plan`, [(key, options)], alternating the keys
    run after run."""
    records = {}
    for run in range(runs):
        for key, options in plan:
            print(f"  {key} run {run + 1} ...", end="", flush=True, file=sys.stderr)
            record = bench.run_once("kelvara", "uniform2d", options, args.scratch, cores_of(key))
            record["extra_rss_kib"] = record["peak_rss_kib"] - record["data_rss_kib"]
            print(f" {record['inserts_per_s']:,.0f} points/s", file=sys.stderr)
            records.setdefault(key, []).append(record)
    return records


def figure_table(records, head, figures):
    lines = [f"| {head} | " + " | ".join(title for _, title in figures) + " | runs |",
             "|---|" + "---:|" * (len(figures) + 1)]
    for key, runs in records.items():
        cells = [show(f, statistics.median(r[f] for r in runs)) for f, _ in figures]
        name = key if isinstance(key, str) else f"{key:,}"
        lines.append(f"| {name} | " + " | ".join(cells) + f" | {len(runs)} |")
    return "\n".join(lines)


def growth(args, bench, common, kelvara_options, runs):
    """Packed trees of uniform2d from 10^4 to 10^8 points: bench/results/growth-bulk.md."""
    sizes = [bench.SMOKE["n"]] if args.smoke else GROWTH_SIZES
    plan = [(n, dict(common, n=n, build="packed", **kelvara_options, **({"verify": 3} if n >= GROWTH_ONE_RUN else {})))
            for n in sizes]
    records = kelvara_runs(bench, args, [(n, options) for n, options in plan if n < GROWTH_ONE_RUN], runs)
    records.update(kelvara_runs(bench, args, [(n, options) for n, options in plan if n >= GROWTH_ONE_RUN], 1))
    report = (f"# Packed trees from 10^4 to 10^8 points (uniform2d, median of {runs} runs; 10^8 once)\n\n"
              f"{figure_table(records, 'points', GROWTH_FIGURES)}\n\n"
              "Each tree is bulk-built by bench_kelvara from all its points at once (sort, pack, write, sync and "
              "rename, from the first point handed over), then closed and reopened read-only for 50,000 point "
              "queries, 20,000 small boxes (about 10 results) and 1,000 large boxes (about 1,000 results), "
              f"through a node cache of {args.cache_mib} MiB. The insert-built curve is growth.md.\n\n"
              + bench.closing_lines(sorted({f"- {runs[0]['settings']}" for runs in records.values()})))
    bench.publish(os.path.join(args.results, "growth-bulk.md"), report, args.smoke)
    return 0


def threads(args, bench, common, kelvara_options, runs):
    """Kelvara's packed build at each thread count, on as many cores: bench/results/bulk-threads.md."""
    counts = [int(t) for t in args.threads.split(",")]
    cores = sorted(os.sched_getaffinity(0))
    if max(counts) > len(cores):
        raise SystemExit(f"bench/run.py: --threads {max(counts)} needs as many cores; this process has {len(cores)}")
    n = args.n or (bench.SMOKE["n"] if args.smoke else THREADS_N)
    # In memory, and through runs spilled beyond a small budget.
    budgets = [("", {}), (f", {SPILL_MIB} MiB budget", {"memory-mib": SPILL_MIB})]
    plan = [(f"{t}{label}", dict(common, n=n, build="packed", threads=t, **kelvara_options, **extra))
            for label, extra in budgets for t in counts]
    records = kelvara_runs(bench, args, plan, runs, lambda key: set(cores[:int(key.split(",")[0])]))
    digests = {r["file_digest"] for found in records.values() for r in found}
    lines = [figure_table(records, "threads", GROWTH_FIGURES[:2] + [("peak_rss_kib", "peak RSS MiB")]), ""]
    for label, _ in budgets:
        one = statistics.median(r["inserts_per_s"] for r in records[f"{counts[0]}{label}"])
        lines.append(f"Speed-up over {counts[0]} thread{'s' if counts[0] > 1 else ''}{label or ', in memory'}: " +
                     ", ".join(f"{t}: {statistics.median(r['inserts_per_s'] for r in records[f'{t}{label}']) / one:.2f}×"
                               for t in counts))
    lines += ["", f"Every build wrote the same file: {'yes' if len(digests) == 1 else 'NO: ' + ', '.join(sorted(digests))}"]
    report = (f"# Kelvara's bulk build on several threads ({n:,} uniform2d points, median of {runs} runs)\n\n"
              + "\n".join(lines) + "\n\n"
              "Build points/s cover everything from the first point handed over to the file durable and in place; "
              f"the run at t threads is pinned to the first t cores of {cores}.\n\n"
              + bench.closing_lines(sorted({f"- {found[0]['settings']}" for found in records.values()}), core=None))
    bench.publish(os.path.join(args.results, "bulk-threads.md"), report, args.smoke)
    return 0 if len(digests) == 1 else 1


def main(args, bench):
    """Runs the comparison; with `args.n` at 10 M or more only the large comparison."""
    runners = sorted({runner for runner, _, _ in VARIANTS})
    if not args.no_build:
        bench.build(["kelvara"] if args.sizes or args.threads else runners)
    common = {"cache-mib": args.cache_mib}
    kelvara_options = {"node-size": args.node_size or args.page_size}
    if args.sizes:
        return growth(args, bench, common, kelvara_options, 1 if args.smoke else args.runs)
    if args.threads:
        return threads(args, bench, common, kelvara_options, 1 if args.smoke else args.runs)
    paged_options = {"page-size": args.page_size}
    runs = 1 if args.smoke else args.runs
    plan = []
    if args.smoke:
        plan = [(w, VARIANTS, dict(common, **bench.SMOKE)) for w in WORKLOADS]
    else:
        plan = [(w, VARIANTS, dict(common, n=args.n or 10**6)) for w in WORKLOADS]
        if not args.n:
            plan.append(("uniform2d", LARGE_VARIANTS, dict(common, n=LARGE_N, **{"small-queries": 20000})))
    records, failures = {}, {}
    try:
        for workload, variants, options in plan:
            records.update(run_variants(bench, workload, variants, options, kelvara_options, paged_options, runs,
                                        args.scratch, failures))
        bench.check_agreement(records)
    except bench.BenchFailure as failure:
        print(f"\nbench/run.py --bulk: FAILED: {failure}", file=sys.stderr)
        return 1
    med = median_rows(records)
    groups = sorted({(w, n) for (w, n, _) in med}, key=lambda g: (g[1], WORKLOADS.index(g[0])))
    labels = [label for _, _, label in LARGE_VARIANTS + VARIANTS]
    labels = list(dict.fromkeys(labels))
    failed = [f"- {label} on {w} ({n:,} points): {text}" for (w, n, label), text in failures.items()]
    report = (f"# Bulk builds (median of {runs} run{'s' if runs > 1 else ''})\n\n{table(med, groups, labels, bench)}\n\n"
              + ("Failed runs:\n" + "\n".join(failed) + "\n\n" if failed else "") +
              "Build points/s cover everything from the first point handed over to the index closed and "
              "durable (Kelvara: sort, pack, write, sync and rename; Boost: gathering and the packing "
              "constructor, in memory; libspatialindex: gathering and its STR loader; SQLite: inserts in "
              "one transaction and its commit). Queries run after closing and reopening. RSS beyond data "
              "is the peak RSS less what the generated workload took before the index started.\n\n"
              "Targets:\n" + "\n".join(target_lines(med, groups)) + "\n\n"
              + bench.closing_lines(settings_lines(records, labels)))
    bench.publish(os.path.join(args.results, "bulk.md"), report, args.smoke)
    return 1 if failed else 0
