"""The brute-force model the tests hold the tree against: a list of (point, value) pairs, every question
answered by a scan. Points are tuples of Python ints, so any width is exact."""


def as_point(point):
    return tuple(int(c) for c in point)


def inside(point, low, high):
    return all(lo <= c <= hi for c, lo, hi in zip(point, low, high))


def distance(a, b, metric):
    gaps = [abs(x - y) for x, y in zip(a, b)]
    if metric == "l2":
        return sum(g * g for g in gaps)
    if metric == "l1":
        return sum(gaps)
    return max(gaps)


class Model:
    def __init__(self, bits):
        self.bits = list(bits)
        self.items = []

    def __len__(self):
        return len(self.items)

    def insert(self, points, values):
        self.items += [(as_point(p), int(v)) for p, v in zip(points, values)]

    def find(self, point):
        point = as_point(point)
        return sorted(v for p, v in self.items if p == point)

    def query(self, low, high):
        """The (point, value) pairs inside the box, sorted."""
        low, high = as_point(low), as_point(high)
        return sorted((p, v) for p, v in self.items if inside(p, low, high))

    def bounds(self):
        if not self.items:
            return None
        points = [p for p, _ in self.items]
        return tuple(map(min, zip(*points))), tuple(map(max, zip(*points)))

    def delete(self, point, value):
        point = as_point(point)
        kept = [(p, v) for p, v in self.items if (p, v) != (point, value)]
        removed = len(self.items) - len(kept)
        self.items = kept
        return removed

    def delete_box(self, low, high):
        low, high = as_point(low), as_point(high)
        kept = [(p, v) for p, v in self.items if not inside(p, low, high)]
        removed = len(self.items) - len(kept)
        self.items = kept
        return removed

    def nearest(self, point, k=1, max_distance=None, metric="l2", ties=False):
        """(distance, point, value) of the answer, in the tree's order: by distance, then by the coordinates,
        then by the value; k None for no limit."""
        point = as_point(point)
        ranked = sorted((distance(p, point, metric), p, v) for p, v in self.items)
        if max_distance is not None:
            ranked = [r for r in ranked if r[0] <= max_distance]
        if k is None or len(ranked) <= k:
            return ranked
        last = ranked[k - 1][0] if k > 0 else None
        return ranked[:k] + ([r for r in ranked[k:] if r[0] == last] if ties and k > 0 else [])
