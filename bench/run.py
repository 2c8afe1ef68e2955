#!/usr/bin/env python3
"""Side-by-side benchmark of Kelvara against libspatialindex, SQLite's R*Tree and Boost.Geometry's rtree.

Builds bench/ as its own CMake project, runs every library on every workload, each run in its own process,
alternating the libraries run by run, takes medians, checks that every library returned the same results,
prints one table and writes bench/results/results.md and bench/results/ratios.svg.
Kelvara has two rows: its default (every cache miss a read call), then kelvara-mapped, whose queries read
the cache misses from a view of the whole file mapped into memory (the index API's map bytes option).

  bench/run.py                  full comparison (three runs each, 1 M points; wide3d40 200,000, Kelvara only)
  bench/run.py --sizes          cost growth: inserts/s and point q/s on uniform2d at 10^4 .. 10^7
  bench/run.py --orders         insertion orders: uniform2d's points in six orders, rates and file digests
  bench/run.py --deletes        deletes of 10 %, 50 % and all of 1 M points (bench/deletes.py)
  bench/run.py --smoke          tiny sizes, one run, all libraries: seconds; writes nothing
  bench/run.py --bulk           bulk builds: Kelvara's packed build beside the peers' (bench/bulk.py)
"""

import argparse
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

import deletes

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
BUILD_DIR = os.path.join(BENCH_DIR, "build")
RESULTS_DIR = os.path.join(BENCH_DIR, "results")

# kelvara-mapped is bench_kelvara whose queries read the cache misses from a view of the whole file.
LIBRARIES = ["kelvara", "kelvara-mapped", "spatialindex", "sqlite", "boost"]
OWN = LIBRARIES[:2]
PEERS = LIBRARIES[2:]
MAP_BYTES = 1 << 40
WORKLOADS = ["uniform2d", "clustered2d", "uniform4d20", "wide3d40", "dups"]
KELVARA_ONLY = {"wide3d40"}  # one coordinate is 40 bits wide
GROWTH_SIZES = [10**4, 10**5, 10**6, 10**7]
GROWTH_PEER_LIMIT = 10**6  # above this the growth curve runs Kelvara alone
RUN_TIMEOUT = 3600  # seconds one runner may take
UNSUPPORTED = 3  # a runner's exit code for a workload its library cannot index
# The insertion-order comparison: one workload's points in every order the runners know, random first.
ORDER_WORKLOAD = "uniform2d"
ORDERS = ["random", "sorted", "reverse", "hilbert", "morton", "clustered"]
ORDER_LIBRARIES = ["kelvara", "sqlite", "boost"]  # libspatialindex takes minutes per order; --libs adds it


def quietest_core():
    """The core of this process's set that has served the fewest interrupts: a core that takes the disk's
    completions also runs their work, in the middle of a run's timings."""
    cores = sorted(os.sched_getaffinity(0))
    served = {core: 0 for core in cores}
    try:
        with open("/proc/interrupts") as table:
            columns = table.readline().split()
            for line in table:
                counts = line.split()[1:1 + len(columns)]
                for column, count in zip(columns, counts):
                    core = int(column[3:]) if column.startswith("CPU") else -1
                    if core in served and count.isdigit():
                        served[core] += int(count)
    except OSError:
        pass
    return min(cores, key=lambda core: (served[core], -core))


# Every run stays on one core, the same for every library: the scheduler moving a run between cores costs
# it more than any difference the figures are meant to show.
RUN_CORE = quietest_core()

# (result key, column title)
FIGURES = [
    ("inserts_per_s", "inserts/s"),
    ("point_qps", "point q/s"),
    ("small_qps", "small q/s"),
    ("large_qps", "large q/s"),
    ("file_bytes", "file MiB"),
    ("peak_rss_kib", "peak RSS MiB"),
]
CHECKSUMS = ["point_queries", "point_results", "point_value_sum", "small_queries", "small_results",
             "small_value_sum", "large_queries", "large_results", "large_value_sum"]
SMOKE = {"n": 2000, "point-queries": 300, "small-queries": 300, "large-queries": 30, "nearest-queries": 50}


class BenchFailure(Exception):
    pass


def runner(library):
    """The bench_ program that runs `library`."""
    return "kelvara" if library in OWN else library


def build(libraries, library_build=None):
    """Builds the runners; with `library_build`, links the library built there instead of building it again."""
    jobs = str(min(8, os.cpu_count() or 1))
    core = "-DKELVARA_CORE_BUILD=" + (os.path.abspath(library_build) if library_build else "")
    steps = [[os.path.join(BENCH_DIR, "setup.sh")],
             ["cmake", "-S", BENCH_DIR, "-B", BUILD_DIR, "-DCMAKE_BUILD_TYPE=Release", core],
             ["cmake", "--build", BUILD_DIR, "-j", jobs, "--target", *sorted({f"bench_{runner(lib)}" for lib in libraries})]]
    for step in steps:
        if subprocess.run(step, stdout=subprocess.DEVNULL if step[0] == "cmake" else None).returncode != 0:
            raise BenchFailure(f"{' '.join(step)} failed")


class RunFailure(Exception):
    """One runner ended without a result: the library crashed, failed a call or returned wrong values."""


def run_once(library, workload, options, scratch, cores=None):
    """One process, on RUN_CORE or on `cores`: returns its result record, or None when the library cannot
    index the workload."""
    run_dir = tempfile.mkdtemp(prefix=f"{library}-{workload}-", dir=scratch)
    command = [os.path.join(BUILD_DIR, f"bench_{runner(library)}"), "--workload", workload, "--dir", run_dir]
    for name, value in options.items():
        command += [f"--{name}", str(value)]
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=RUN_TIMEOUT,
                              preexec_fn=lambda: os.sched_setaffinity(0, cores or {RUN_CORE}))
    except subprocess.TimeoutExpired:
        raise RunFailure(f"ran longer than {RUN_TIMEOUT} s")
    finally:
        shutil.rmtree(run_dir, ignore_errors=True)
    if done.returncode == UNSUPPORTED:
        return None
    results = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0 or not results:
        said = [line.strip() for line in (done.stdout + "\n" + done.stderr).splitlines()
                if line.strip() and not line.startswith("{")]
        raise RunFailure(f"exit code {done.returncode}: {said[0][:200] if said else 'no output'}")
    return json.loads(results[-1])


def own_options(library, kelvara_options, paged_options):
    """The options that only `library`'s runner takes."""
    if library == "kelvara":
        return kelvara_options
    if library == "kelvara-mapped":
        return dict(kelvara_options, **{"map-bytes": MAP_BYTES})
    return paged_options if library in ("spatialindex", "sqlite") else {}


def recorded_digests(path):
    """{(order, n): digest} of Kelvara's files in an earlier orders.md, to show a build writes the same bytes."""
    digests = {}
    try:
        with open(path, encoding="utf-8") as report:
            for line in report:
                cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
                if len(cells) == 5 and cells[0] in ORDERS and cells[1].replace(",", "").isdigit():
                    digests[(cells[0], int(cells[1].replace(",", "")))] = cells[3]
    except OSError:
        pass
    return digests


def orders_report(records, runs, earlier, failed_text):
    """The rates of every order beside the random order's, and Kelvara's file digests beside those recorded."""
    med = medians(records)
    n = next(iter(records.values()))[0]["n"]
    lines = ["| order | library | inserts/s | ÷ random | point q/s | small q/s | large q/s | file MiB |",
             "|---|---|---:|---:|---:|---:|---:|---:|"]
    for order in ORDERS:
        for lib in LIBRARIES:
            row = med.get((order, n, lib))
            if row is None:
                continue
            base = med.get(("random", n, lib))
            cells = [show("inserts_per_s", row["inserts_per_s"]),
                     ratio_text(ratio(row["inserts_per_s"], base["inserts_per_s"]) if base else None)]
            cells += [show(f, row[f]) for f in ("point_qps", "small_qps", "large_qps", "file_bytes")]
            lines.append(f"| {order} | {lib} | " + " | ".join(cells) + " |")
    digest_lines = ["| order | points | file bytes | digest (FNV-1a) | recorded before |", "|---|---:|---:|---|---|"]
    changed = []
    for order in ORDERS:
        kelvara_runs = records.get((order, n, "kelvara"), [])
        digests = sorted({r["file_digest"] for r in kelvara_runs})
        if not digests:
            continue
        if len(digests) > 1:
            changed.append(f"{order}: runs of one build wrote different files")
        before = earlier.get((order, n))
        same = "–" if before is None else ("same" if digests == [before] else "CHANGED")
        if same == "CHANGED":
            changed.append(f"{order}: digest {digests[0]}, recorded {before}")
        digest_lines.append(f"| {order} | {n:,} | {kelvara_runs[0]['file_bytes']:,} | {', '.join(digests)} | {same} |")
    report = (f"# Insertion orders of {ORDER_WORKLOAD}'s points (median of {runs} run{'s' if runs > 1 else ''})\n\n"
              "The same points in every order: as generated (random), sorted by the first coordinate, sorted "
              "by it in reverse, along the Hilbert curve, in Morton order, and grouped by the cells of a "
              "32 x 32 grid in a shuffled order of the cells (clustered). Values are insertion numbers, so the "
              "query checksums differ between orders but not between libraries.\n\n"
              + "\n".join(lines) + "\n\n" + failed_text +
              "Kelvara's tree files (the tree an insertion builds is fixed by its algorithm, so a faster build "
              "must write the same bytes):\n\n" + "\n".join(digest_lines) + "\n\n" + closing_lines([]))
    return report, changed


def run_matrix(workload, commands, runs, scratch, failures):
    """commands: {library: options}. Runs each library `runs` times, rotating the order run by run; a library
    that fails once is not run again on this workload and lands in `failures`, {(workload, n, library): text}.
    Returns {(workload, points, library): [records]}."""
    libraries = list(commands)
    records = {}
    for run in range(runs):
        order = libraries[run % len(libraries):] + libraries[:run % len(libraries)]
        for library in order:
            options = commands[library]
            key = (workload, options.get("n"), library)
            if key in failures:
                continue
            print(f"  {workload} n={options.get('n', 'default')} {library} run {run + 1}/{runs} ...",
                  end="", flush=True, file=sys.stderr)
            try:
                record = run_once(library, workload, options, scratch)
            except RunFailure as failure:
                failures[key] = str(failure)
                print(f" FAILED: {failure}", file=sys.stderr)
                continue
            print(" not supported" if record is None else f" {record['inserts_per_s']:,.0f} inserts/s",
                  file=sys.stderr)
            if record is not None:
                records.setdefault((workload, record["n"], library), []).append(record)
    return records


def check_agreement(records):
    """Every run of every library on one workload and size must return the same counts and value sums."""
    problems = []
    groups = {}
    for (workload, n, library), runs in records.items():
        for record in runs:
            groups.setdefault((workload, n), []).append((library, record))
    for (workload, n), members in sorted(groups.items()):
        reference_library, reference = members[0]
        for library, record in members[1:]:
            for key in CHECKSUMS:
                if record[key] != reference[key]:
                    problems.append(f"{workload} n={n}: {key} is {record[key]} for {library}, "
                                    f"{reference[key]} for {reference_library}")
    if problems:
        raise BenchFailure("libraries disagree on query results:\n  " + "\n  ".join(sorted(set(problems))))


def medians(records):
    return {key: {figure: statistics.median(r[figure] for r in runs) for figure, _ in FIGURES}
            for key, runs in records.items()}


def show(figure, value):
    if figure == "file_bytes":
        return "–" if value == 0 else f"{value / 2**20:,.1f}"
    if figure == "peak_rss_kib":
        return f"{value / 1024:,.1f}"
    return f"{value:,.0f}"


def ratio_text(ratio):
    if ratio is None:
        return "–"
    return f"{ratio:.2f}×" if ratio < 10 else f"{ratio:.0f}×"


def ratio(kelvara, peer):
    return kelvara / peer if kelvara and peer else None


def markdown_table(med, sizes, failures):
    header = ["workload", "library"] + [title for _, title in FIGURES]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * 2 + "---:|" * len(FIGURES)]
    for workload, n in sizes:
        present = [lib for lib in LIBRARIES if (workload, n, lib) in med]
        name = f"{workload} ({n:,})"
        for lib in LIBRARIES:
            if lib in present:
                row = med[(workload, n, lib)]
                lines.append(f"| {name} | {lib} | " + " | ".join(show(f, row[f]) for f, _ in FIGURES) + " |")
            elif (workload, n, lib) in failures or (workload, None, lib) in failures:
                lines.append(f"| {name} | {lib} | " + " | ".join("failed" for _ in FIGURES) + " |")
        for own in [lib for lib in OWN if lib in present]:
            for peer in [lib for lib in present if lib not in OWN]:
                cells = [ratio_text(ratio(med[(workload, n, own)][f], med[(workload, n, peer)][f]))
                         for f, _ in FIGURES]
                lines.append(f"| {name} | {own} ÷ {peer} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def checksum_table(records, sizes):
    lines = ["| workload | point queries / results | small queries / results | large queries / results |",
             "|---|---:|---:|---:|"]
    for workload, n in sizes:
        any_run = next(runs[0] for (w, size, _), runs in records.items() if (w, size) == (workload, n))
        cells = [f"{any_run[k + '_queries']:,} / {any_run[k + '_results']:,}" for k in ("point", "small", "large")]
        lines.append(f"| {workload} ({n:,}) | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def digest_table(records, sizes):
    """Kelvara's tree file of every workload: a faster build of the same algorithm must write the same bytes."""
    lines = ["| workload | file bytes | digest (FNV-1a) |", "|---|---:|---|"]
    for workload, n in sizes:
        runs = records.get((workload, n, "kelvara"), [])
        digests = sorted({r["file_digest"] for r in runs})
        if digests:
            shown = ", ".join(digests) + (" (runs differ!)" if len(digests) > 1 else "")
            lines.append(f"| {workload} ({n:,}) | {runs[0]['file_bytes']:,} | {shown} |")
    return "\n".join(lines)


def settings_lines(records):
    """Each library's distinct settings, with the workloads they held for when they differ by workload."""
    seen = {}
    for (workload, _, library), runs in records.items():
        workloads = seen.setdefault(library, {}).setdefault(runs[0]["settings"], [])
        if workload not in workloads:
            workloads.append(workload)
    lines = []
    for lib in [lib for lib in LIBRARIES if lib in seen]:
        for settings, workloads in seen[lib].items():
            scope = f" ({', '.join(workloads)})" if len(seen[lib]) > 1 else ""
            lines.append(f"- {lib}{scope}: {settings}")
    return lines


def ratios_svg(med, sizes):
    """Bars of Kelvara ÷ peer per figure on a log scale around 1; above the line Kelvara is higher."""
    colors = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b"]
    groups = [(w, n, peer) for w, n in sizes for peer in PEERS
              if (w, n, "kelvara") in med and (w, n, peer) in med]
    bar, gap, left, top, plot_h = 12, 26, 70, 60, 360
    width = left + len(groups) * (len(FIGURES) * bar + gap) + 20
    height = top + plot_h + 50
    decades = 3  # the axis spans 10^-3 .. 10^3

    def y_of(value):
        exponent = max(-decades, min(decades, math.log10(value)))
        return top + plot_h / 2 - exponent / decades * plot_h / 2

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'font-family="sans-serif" font-size="11">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="{left}" y="20" font-size="14">Kelvara ÷ peer, median of runs (log scale; '
           f'speeds: higher is better for Kelvara, file and RSS: lower is)</text>']
    for e in range(-decades, decades + 1):
        y = y_of(10.0 ** e)
        out.append(f'<line x1="{left}" y1="{y:.1f}" x2="{width - 10}" y2="{y:.1f}" '
                   f'stroke="{"#000" if e == 0 else "#ddd"}"/>')
        out.append(f'<text x="{left - 6}" y="{y + 4:.1f}" text-anchor="end">{10.0 ** e:g}×</text>')
    for i, (_, title) in enumerate(FIGURES):
        x = left + i * 110
        out.append(f'<rect x="{x}" y="32" width="10" height="10" fill="{colors[i]}"/>')
        out.append(f'<text x="{x + 14}" y="41">{title}</text>')
    for g, (w, n, peer) in enumerate(groups):
        x0 = left + gap / 2 + g * (len(FIGURES) * bar + gap)
        for i, (figure, _) in enumerate(FIGURES):
            r = ratio(med[(w, n, "kelvara")][figure], med[(w, n, peer)][figure])
            if r is None:
                continue
            y1, y0 = y_of(r), y_of(1.0)
            out.append(f'<rect x="{x0 + i * bar:.1f}" y="{min(y0, y1):.1f}" width="{bar - 2}" '
                       f'height="{abs(y1 - y0):.1f}" fill="{colors[i]}"><title>{w} kelvara ÷ {peer}: '
                       f'{ratio_text(r)}</title></rect>')
        cx = x0 + len(FIGURES) * bar / 2
        out.append(f'<text x="{cx:.1f}" y="{top + plot_h + 18}" text-anchor="middle">{peer}</text>')
        out.append(f'<text x="{cx:.1f}" y="{top + plot_h + 32}" text-anchor="middle">{w}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def growth_svg(med):
    """Two log-log panels, inserts/s and point q/s against the number of points, one line per library."""
    colors = {"kelvara": "#d62728", "kelvara-mapped": "#9467bd", "spatialindex": "#1f77b4", "sqlite": "#2ca02c",
              "boost": "#ff7f0e"}
    sizes = sorted({n for (_, n, _) in med})
    panel_w, panel_h, left, top, gap = 380, 260, 70, 72, 90
    width, height = left + 2 * panel_w + gap + 50, top + panel_h + 50
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'font-family="sans-serif" font-size="11">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="{left}" y="20" font-size="14">Cost growth on uniform2d (log-log)</text>']
    for i, lib in enumerate(lib for lib in LIBRARIES if any(k[2] == lib for k in med)):
        out.append(f'<rect x="{left + i * 110}" y="30" width="10" height="10" fill="{colors[lib]}"/>')
        out.append(f'<text x="{left + i * 110 + 14}" y="39">{lib}</text>')
    for p, (figure, title) in enumerate((("inserts_per_s", "inserts/s"), ("point_qps", "point q/s"))):
        x0 = left + p * (panel_w + gap)
        values = [row[figure] for (_, _, _), row in med.items() if row[figure] > 0]
        low, high = math.floor(math.log10(min(values))), math.ceil(math.log10(max(values)))
        high = max(high, low + 1)
        n_low, n_high = math.log10(sizes[0]), max(math.log10(sizes[-1]), math.log10(sizes[0]) + 1)

        def xy(n, v):
            return (x0 + (math.log10(n) - n_low) / (n_high - n_low) * panel_w,
                    top + panel_h - (math.log10(v) - low) / (high - low) * panel_h)

        out.append(f'<text x="{x0}" y="{top - 8}" font-size="12">{title}</text>')
        out.append(f'<rect x="{x0}" y="{top}" width="{panel_w}" height="{panel_h}" fill="none" stroke="#999"/>')
        for e in range(low, high + 1):
            _, y = xy(sizes[0], 10.0 ** e)
            out.append(f'<line x1="{x0}" y1="{y:.1f}" x2="{x0 + panel_w}" y2="{y:.1f}" stroke="#eee"/>')
            out.append(f'<text x="{x0 - 6}" y="{y + 4:.1f}" text-anchor="end">1e{e}</text>')
        for n in sizes:
            x, _ = xy(n, 10.0 ** low)
            out.append(f'<text x="{x:.1f}" y="{top + panel_h + 16}" text-anchor="middle">{n:,}</text>')
        for lib in LIBRARIES:
            points = [xy(n, med[("uniform2d", n, lib)][figure]) for n in sizes
                      if ("uniform2d", n, lib) in med and med[("uniform2d", n, lib)][figure] > 0]
            if points:
                path = " ".join(f"{x:.1f},{y:.1f}" for x, y in points)
                out.append(f'<polyline points="{path}" fill="none" stroke="{colors[lib]}" stroke-width="2"/>')
                out += [f'<circle cx="{x:.1f}" cy="{y:.1f}" r="3" fill="{colors[lib]}"/>' for x, y in points]
        out.append(f'<text x="{x0 + panel_w / 2}" y="{top + panel_h + 34}" text-anchor="middle">points</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def growth_table(med):
    sizes = sorted({n for (_, n, _) in med})
    lines = ["| library | figure | " + " | ".join(f"{n:,}" for n in sizes) + " |",
             "|---|---|" + "---:|" * len(sizes)]
    for lib in LIBRARIES:
        for figure, title in (("inserts_per_s", "inserts/s"), ("point_qps", "point q/s")):
            cells = [show(figure, med[("uniform2d", n, lib)][figure]) if ("uniform2d", n, lib) in med else "–"
                     for n in sizes]
            if any(c != "–" for c in cells):
                lines.append(f"| {lib} | {title} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--sizes", action="store_true", help="cost growth on uniform2d at 10^4 .. 10^7")
    mode.add_argument("--orders", action="store_true",
                      help=f"{ORDER_WORKLOAD} in six insertion orders; compares Kelvara's files with orders.md")
    mode.add_argument("--deletes", action="store_true", help="deletes of 10 %%, 50 %% and all of 1 M points")
    mode.add_argument("--smoke", action="store_true", help="tiny sizes, one run, nothing written")
    parser.add_argument("--bulk", action="store_true",
                        help="bulk builds side by side (with --smoke: tiny; with --sizes: Kelvara's packed trees "
                             "at 10^4 .. 10^8)")
    parser.add_argument("--threads", help="with --bulk: Kelvara's build at each comma-separated thread count, "
                                          "each run on as many cores of this process's set")
    parser.add_argument("--runs", type=int, default=3, help="runs per library and workload (default 3)")
    parser.add_argument("--libs", help="comma-separated subset of " + ",".join(LIBRARIES) +
                        " (default: all; with --orders " + ",".join(ORDER_LIBRARIES) + ")")
    parser.add_argument("--workloads", default=",".join(WORKLOADS), help="comma-separated subset")
    parser.add_argument("--n", type=int, help="points of every workload (default: each workload's own)")
    parser.add_argument("--page-size", type=int, default=8192,
                        help="page size of the disk libraries: Kelvara's nodes, libspatialindex's and SQLite's pages "
                             "(default 8192)")
    parser.add_argument("--node-size", type=int, help="Kelvara's node size alone (default: the page size)")
    parser.add_argument("--cache-mib", type=int, default=16, help="cache budget of every library (default 16)")
    parser.add_argument("--kelvara", action="append", default=[], metavar="NAME=VALUE",
                        help="extra option of bench_kelvara (rows, nodes-per-row, measure=off, timers=on); repeatable")
    parser.add_argument("--scratch", default=os.path.join(BUILD_DIR, "scratch"), help="directory for index files")
    parser.add_argument("--results", default=RESULTS_DIR, help="directory the reports go to (default bench/results)")
    parser.add_argument("--no-build", action="store_true", help="use the runners already built")
    parser.add_argument("--library-build", metavar="DIR",
                        help="link the library built in DIR (e.g. the test build) instead of building it again")
    args = parser.parse_args()

    if args.bulk:
        import bulk
        os.makedirs(args.scratch, exist_ok=True)
        return bulk.main(args, sys.modules[__name__])
    chosen = args.libs.split(",") if args.libs else ORDER_LIBRARIES if args.orders else LIBRARIES
    libraries = [lib for lib in LIBRARIES if lib in chosen]
    workloads = [w for w in WORKLOADS if w in args.workloads.split(",")]
    if not libraries or not workloads:
        parser.error("no library or no workload selected")
    os.makedirs(args.scratch, exist_ok=True)

    common = {"cache-mib": args.cache_mib}
    kelvara_options = {"node-size": args.node_size or args.page_size}
    paged_options = {"page-size": args.page_size}
    for option in args.kelvara:
        name, sep, value = option.partition("=")
        if not sep:
            parser.error(f"--kelvara takes NAME=VALUE, not {option}")
        kelvara_options[name] = value
    runs = 1 if args.smoke else args.runs
    plan = []  # (workload, libraries, options)
    if args.sizes:
        for n in GROWTH_SIZES:
            libs = [lib for lib in libraries if lib in OWN or n <= GROWTH_PEER_LIMIT]
            plan.append(("uniform2d", libs, dict(common, n=n)))
    else:
        for w in workloads:
            options = dict(common, **(SMOKE if args.smoke else {}))
            if args.n:
                options["n"] = args.n
            plan.append((w, [lib for lib in libraries if w not in KELVARA_ONLY or lib in OWN], options))

    if args.orders:
        plan = [(ORDER_WORKLOAD, libraries, dict(common, order=order, **({"n": args.n} if args.n else {})))
                for order in ORDERS]
    elif args.smoke:
        plan += [(ORDER_WORKLOAD, libraries, dict(common, order=order, **SMOKE)) for order in ORDERS[1:]]

    records, failures = {}, {}
    try:
        if not args.no_build:
            build(libraries, args.library_build)
        if args.deletes or args.smoke:
            code = run_deletes(args, [lib for lib in libraries if lib != "kelvara-mapped"], kelvara_options,
                               paged_options, runs)
            if args.deletes or code != 0:
                return code
        for workload, libs, options in plan:
            if libs:
                commands = {lib: dict(options, **own_options(lib, kelvara_options, paged_options)) for lib in libs}
                found = run_matrix(workload, commands, runs, args.scratch, failures)
                # Orders of one workload are told apart by their order; the default order keeps the name.
                order = options.get("order")
                records.update({((order if args.orders else f"{w} ({order})") if order else w, n, lib): r
                                for (w, n, lib), r in found.items()})
        check_agreement(records)
    except BenchFailure as failure:
        print(f"\nbench/run.py: FAILED: {failure}", file=sys.stderr)
        return 1
    if not records:
        print("bench/run.py: FAILED: no library produced a result", file=sys.stderr)
        return 1
    failed = [f"- {lib} on {w} ({'default size' if n is None else f'{n:,} points'}): {text}"
              for (w, n, lib), text in failures.items()]
    failed_text = "Failed runs (no figures):\n" + "\n".join(failed) + "\n\n" if failed else ""

    if args.orders:
        path = os.path.join(args.results, "orders.md")
        report, changed = orders_report(records, runs, recorded_digests(path), failed_text)
        publish(path, report, args.smoke)
        if changed:
            print("bench/run.py: FAILED: Kelvara's files differ:\n  " + "\n  ".join(changed), file=sys.stderr)
        return 1 if failed or changed else 0
    med = medians(records)
    sizes = sorted({(w, n) for (w, n, _) in med}, key=lambda s: (workload_rank(s[0]), s[1]))
    if args.sizes:
        report = (f"# Cost growth on uniform2d (median of {runs} runs)\n\n{growth_table(med)}\n\n{failed_text}"
                  + closing_lines(settings_lines(records)))
        publish(os.path.join(args.results, "growth.md"), report, args.smoke)
        write(os.path.join(args.results, "growth.svg"), growth_svg(med))
        return 1 if failed else 0
    report = (f"# Kelvara and its peers (median of {runs} run{'s' if runs > 1 else ''})\n\n"
              f"{markdown_table(med, sizes, failures)}\n\n{failed_text}"
              "Ratios are Kelvara ÷ peer: above 1 Kelvara is faster (speeds) or larger (file, RSS). Inserts/s "
              "include the final commit or close; queries run after closing and reopening the index (Boost "
              "keeps its in-memory tree). Peak RSS is the whole process, generated workload included.\n\n"
              "Every library returned the same number of results and the same sum of values for each kind of "
              f"query:\n\n{checksum_table(records, sizes)}\n\n"
              f"Kelvara's tree files:\n\n{digest_table(records, sizes)}\n\n" + closing_lines(settings_lines(records)))
    publish(os.path.join(args.results, "results.md"), report, args.smoke)
    if not args.smoke:
        write(os.path.join(args.results, "ratios.svg"), ratios_svg(med, sizes))
    if failed:
        print("bench/run.py: FAILED: some runs ended without a result:\n" + "\n".join(failed), file=sys.stderr)
    return 1 if failed else 0


def run_deletes(args, libraries, kelvara_options, paged_options, runs):
    """The delete workload; its report goes to deletes.md (not for --smoke)."""
    plan = deletes.commands(libraries, lambda lib: own_options(lib, kelvara_options, paged_options), args.smoke)
    records, failures = deletes.run(run_once, plan, runs, args.scratch,
                                    lambda text: print(text, end="", flush=True, file=sys.stderr))
    problems = deletes.disagreements(records)
    if problems:
        print("bench/run.py: FAILED: libraries disagree after the deletes:\n  " + "\n  ".join(problems), file=sys.stderr)
        return 1
    report = deletes.report(records, failures, libraries, runs) + closing_lines(deletes.settings_lines(records))
    publish(os.path.join(args.results, "deletes.md"), report, args.smoke)
    if failures:
        print("bench/run.py: FAILED: some delete runs ended without a result", file=sys.stderr)
    return 1 if failures else 0


def workload_rank(name):
    """Table position of a workload, or of an order of one ("uniform2d (sorted)") right after it."""
    base, _, order = name.partition(" (")
    return (WORKLOADS.index(base), ORDERS.index(order.rstrip(")")) if order else -1)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    print(f"wrote {os.path.relpath(path)}", file=sys.stderr)


def command_line():
    """The command that made a report: the script under bench/ with its arguments."""
    return " ".join([f"bench/{os.path.basename(sys.argv[0])}"] + sys.argv[1:])


def closing_lines(settings, core=RUN_CORE):
    """A report's last lines: the Settings block of `settings` (lines "- what: settings"; none, no block), the
    machine, the core every run was pinned to (None: the runs were not pinned to one core) and the command."""
    block = "Settings:\n" + "\n".join(settings) + "\n\n" if settings else ""
    pinned = f"; every run pinned to core {core}" if core is not None else ""
    return block + f"Machine: {os.cpu_count()} cores{pinned}. Command: `{command_line()}`\n"


def publish(path, report, smoke):
    """Prints a report and, unless the run is a smoke run, writes it to `path`."""
    print("\n" + report)
    if not smoke:
        write(path, report)


if __name__ == "__main__":
    sys.exit(main())
