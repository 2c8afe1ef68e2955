"""The delete workload of bench/run.py (--deletes, and a tiny run in --smoke): every library builds uniform2d,
reads it whole once, deletes 10 %, 50 % and all of its points in one random order (the same for every
library) in one run that ends with the index closed, then answers the point and small queries; an index
built from the points left answers them too, for comparison. libspatialindex deletes about a thousand points
a second, so its rate comes from the first SPATIALINDEX_LIMIT deletes of the order, at the first share only."""

import statistics

WORKLOAD = "uniform2d"
SHARES = [10, 50, 100]
SMOKE = {"n": 2000, "point-queries": 300, "small-queries": 300, "large-queries": 1}
FULL = {"n": 1000000, "point-queries": 50000, "small-queries": 20000, "large-queries": 1}
CACHE_MIB = 64  # holds every library's 1 M-point index
SPATIALINDEX_LIMIT = 5000
CHECKSUMS = ["point_results", "point_value_sum", "small_results", "small_value_sum"]
FIGURES = ["deletes_per_s", "loop_per_s", "close_seconds", "file_bytes_before", "file_bytes_after", "point_qps", "small_qps",
           "fresh_point_qps", "fresh_small_qps", "fresh_file_bytes"]


def commands(libraries, own_options, smoke):
    """{share: {library: options}}."""
    sizes = SMOKE if smoke else FULL
    plan = {}
    for share in ([50] if smoke else SHARES):
        plan[share] = {}
        for lib in libraries:
            options = dict(sizes, **own_options(lib), **{"cache-mib": CACHE_MIB, "delete-percent": share})
            if lib == "spatialindex" and not smoke:
                if share != SHARES[0]:
                    continue
                options["delete-limit"] = SPATIALINDEX_LIMIT
            plan[share][lib] = options
    return plan


def run(run_once, plan, runs, scratch, log):
    """Runs every library `runs` times per share, rotating their order; returns {(share, library): [records]}
    and {(share, library): failure text}."""
    records, failures = {}, {}
    for share, libs in plan.items():
        names = list(libs)
        for r in range(runs):
            for lib in names[r % len(names):] + names[:r % len(names)]:
                if (share, lib) in failures:
                    continue
                log(f"  deletes {share}% {lib} run {r + 1}/{runs} ...")
                try:
                    record = run_once(lib, WORKLOAD, libs[lib], scratch)
                except Exception as failure:  # the runner's own failure type, raised by run_once
                    failures[(share, lib)] = str(failure)
                    log(f"  FAILED: {failure}\n")
                    continue
                if record is not None:
                    records.setdefault((share, lib), []).append(record)
                    log(f" {record['deletes_per_s']:,.0f} deletes/s\n")
    return records, failures


def disagreements(records):
    """Libraries that deleted the same points must answer the queries alike."""
    problems = []
    for share in sorted({s for s, _ in records}):
        whole = [(lib, rs[0]) for (s, lib), rs in records.items() if s == share and not rs[0]["limited"]]
        for lib, record in whole[1:]:
            for key in CHECKSUMS:
                if record[key] != whole[0][1][key]:
                    problems.append(f"{share}%: {key} is {record[key]} for {lib}, {whole[0][1][key]} for {whole[0][0]}")
    return problems


def median(runs, figure):
    if figure == "loop_per_s":  # the deletes alone, before the close that commits them
        values = [r["deletes"] / (r["delete_seconds"] - r["close_seconds"]) for r in runs]
        return statistics.median(values)
    values = [r[figure] for r in runs if figure in r]
    return statistics.median(values) if values else None


def number(value, digits=0):
    return "–" if value is None else f"{value:,.{digits}f}"


def mib(value):
    return "–" if not value else f"{value / 2**20:,.1f}"


def share_of(value, base):
    return "–" if not value or not base else f"{value / base:.2f}"


def settings_lines(records):
    """Each library's settings, as a report's Settings block lists them."""
    return [f"- {lib}: {s}" for lib, s in sorted({(lib, rs[0]["settings"]) for (_, lib), rs in records.items()})]


def report(records, failures, libraries, runs):
    """The table and what it measures; bench/run.py adds the settings and the command."""
    lines = ["| deleted | library | deletes | deletes/s | before the close | close s | file MiB before | after | "
             "after ÷ before | point q/s | ÷ fresh | small q/s | ÷ fresh | fresh file ÷ before |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for share in sorted({s for s, _ in records} | {s for s, _ in failures}):
        for lib in libraries:
            rs = records.get((share, lib))
            if not rs:
                if (share, lib) in failures:
                    lines.append(f"| {share} % | {lib} | failed: {failures[(share, lib)][:80]} |")
                continue
            m = {f: median(rs, f) for f in FIGURES}
            before, after = m["file_bytes_before"], m["file_bytes_after"]
            limited = " (first {:,})".format(rs[0]["deletes"]) if rs[0]["limited"] else ""
            cells = [f"{rs[0]['deletes']:,}{limited}", number(m["deletes_per_s"]), number(m["loop_per_s"]),
                     number(m["close_seconds"], 3), mib(before), mib(after),
                     share_of(after, before), number(m["point_qps"]), share_of(m["point_qps"], m["fresh_point_qps"]),
                     number(m["small_qps"]), share_of(m["small_qps"], m["fresh_small_qps"]),
                     share_of(m["fresh_file_bytes"], before)]
            lines.append(f"| {share} % | {lib} | " + " | ".join(cells) + " |")
        kelvara = records.get((share, "kelvara"))
        for peer in [lib for lib in libraries if lib != "kelvara" and (share, lib) in records]:
            if kelvara:
                k, p = median(kelvara, "deletes_per_s"), median(records[(share, peer)], "deletes_per_s")
                k2, p2 = median(kelvara, "loop_per_s"), median(records[(share, peer)], "loop_per_s")
                lines.append(f"| {share} % | kelvara ÷ {peer} | | {k / p:,.2f}× | {k2 / p2:,.2f}× | | | | | | | | | |")
    return (f"# Deletes on {WORKLOAD} (median of {runs} run{'s' if runs > 1 else ''})\n\n" + "\n".join(lines) + "\n\n"
            "Deletes/s include the close that makes the deletes durable (Kelvara's commit, SQLite's one "
            "transaction's COMMIT, libspatialindex's and the buffer's write-back; its seconds are the close "
            "column), and the column before it leaves the close out; Boost is in memory. Each index was "
            "built by inserts, reopened and read whole once, so that the cache of "
            f"{CACHE_MIB} MiB holds it, then the points were deleted one by one by point and value (SQLite: "
            "`DELETE FROM points WHERE id = ?`). Queries run on the index reopened after the deletes; "
            "÷ fresh compares them with an index built from the points left (above 1: faster after the deletes). "
            "The file ratios compare the file after the deletes, and that fresh index's file, with the file "
            "before them.\n\n")
