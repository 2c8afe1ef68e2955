#!/usr/bin/env python3
"""Checks that the includes under src/ run one way: a file includes only its own layer or a lower one, by
a path that names the folder, and no include cycle exists between the units (a header with its .cpp and
.inl counts as one unit, so a cycle through a .cpp file is one too). Exits 1 and lists every violation."""
import pathlib
import re
import sys

# Lowest first; the README's layout section lists the same order.
LAYERS = ["platform", "stream", "common", "measure", "header", "simd", "algorithm", "node", "record",
          "journal", "storage", "validate", "tree", "bulk", "api", "export"]
# include/: each C contract, open to the layer that implements it and every layer above.
PUBLIC_HEADERS = {"kelvara.h": "platform", "kelvara_index.h": "api"}
SOURCE_SUFFIXES = {".h", ".cpp", ".inl", ".c"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def unit_of(path, src):
    """The unit of a file: its path below src/ without the suffix, so cX.h, cX.cpp and cX.inl are one."""
    relative = path.relative_to(src)
    return str(relative.with_suffix(""))


def layer_of(unit):
    return unit.split("/")[0]


def find_cycles(graph):
    """Strongly connected components of more than one unit (Tarjan, iterative)."""
    index, low, on_stack, stack, cycles, counter = {}, {}, set(), [], [], [0]
    for root in sorted(graph):
        if root in index:
            continue
        work = [(root, iter(sorted(graph[root])))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    cycles.append(sorted(component))
    return cycles


def shortest_cycle(graph, component):
    """The shortest way from the component's first unit back to it, as a list of units."""
    members, start = set(component), component[0]
    previous, frontier = {}, [start]
    while frontier:
        following = []
        for unit in frontier:
            for child in sorted(graph[unit]):
                if child not in members or child in previous:
                    continue
                previous[child] = unit
                if child == start:
                    path = [start]
                    while path[-1] != start or len(path) == 1:
                        path.append(previous[path[-1]])
                    return list(reversed(path))
                following.append(child)
        frontier = following
    return [start, start]


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    src = root / "src"
    problems = []
    graph = {}
    where = {}  # (unit, unit) -> the first include line that makes the edge
    for path in sorted(p for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES):
        unit = unit_of(path, src)
        layer = layer_of(unit)
        if "/" not in unit or layer not in LAYERS:
            problems.append(f"{path.relative_to(root)}: lies in no layer folder ({', '.join(LAYERS)})")
            continue
        graph.setdefault(unit, set())
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            place = f"{path.relative_to(root)}:{number}"
            if name in PUBLIC_HEADERS:
                if LAYERS.index(PUBLIC_HEADERS[name]) > LAYERS.index(layer):
                    problems.append(f'{place}: {layer} includes "{name}", the contract of the higher layer '
                                    f'{PUBLIC_HEADERS[name]}')
                continue
            target = src / name
            if "/" not in name or not target.is_file():
                problems.append(f'{place}: "{name}" names no file below src/ by its folder')
                continue
            target_unit = unit_of(target, src)
            target_layer = layer_of(target_unit)
            if target_layer not in LAYERS:
                problems.append(f'{place}: "{name}" lies in no layer folder')
                continue
            if LAYERS.index(target_layer) > LAYERS.index(layer):
                problems.append(f'{place}: {layer} includes "{name}" of the higher layer {target_layer}')
            if target_unit != unit:
                graph[unit].add(target_unit)
                where.setdefault((unit, target_unit), place)
    for component in find_cycles(graph):
        cycle = shortest_cycle(graph, component)
        steps = [f"{where[(a, b)]} ({a} -> {b})" for a, b in zip(cycle, cycle[1:])]
        problems.append(f"include cycle through {len(component)} units, for one:\n    " + "\n    ".join(steps))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the layer order {' < '.join(LAYERS)}")
        return 1
    print(f"includes follow the layer order {' < '.join(LAYERS)}; no cycles among {len(graph)} units")
    return 0


if __name__ == "__main__":
    sys.exit(main())
