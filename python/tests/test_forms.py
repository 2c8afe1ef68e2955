"""Every form a caller may hand points and values in reads as the same numbers."""

import numpy as np
import pytest

from conftest import small_tree

POINTS = [[3, 40000], [255, 0], [0, 65535], [3, 40000]]
VALUES = [-5, 0, 2**31 - 1, -2**31]

# (form, points, values)
FORMS = [
    ("nested lists", POINTS, VALUES),
    ("tuples", tuple(tuple(p) for p in POINTS), tuple(VALUES)),
    ("uint16", np.array(POINTS, dtype=np.uint16), np.array(VALUES, dtype=np.int32)),
    ("uint64 and int64 values", np.array(POINTS, dtype=np.uint64), np.array(VALUES, dtype=np.int64)),
    ("int32", np.array(POINTS, dtype=np.int32), np.array(VALUES, dtype=np.int32)),
    ("big-endian", np.array(POINTS, dtype=">u4"), np.array(VALUES, dtype=">i4")),
    ("Fortran order", np.asfortranarray(np.array(POINTS, dtype=np.uint32)), VALUES),
    ("every other row of a larger array", np.repeat(np.array(POINTS, dtype=np.uint32), 2, axis=0)[::2],
     np.repeat(np.array(VALUES, dtype=np.int32), 2)[::2]),
    ("object arrays", np.array(POINTS, dtype=object), np.array(VALUES, dtype=object)),
]


@pytest.mark.parametrize("form, points, values", FORMS, ids=[f[0] for f in FORMS])
def test_every_form_stores_the_same_points(tree_path, form, points, values):
    with small_tree(tree_path, [8, 16]) as tree:
        tree.insert(points, values)
        found, found_values = tree.query([0, 0], [255, 65535], points=True)
        assert found.dtype == np.uint64 and found_values.dtype == np.int32
        assert sorted(zip(map(tuple, found.tolist()), found_values.tolist())) == sorted(
            zip(map(tuple, POINTS), VALUES))


def test_one_value_goes_to_every_point(tree_path):
    with small_tree(tree_path, [8, 16]) as tree:
        tree.insert(POINTS, 9)
        tree.insert(np.array([1, 1], dtype=np.uint8), np.int32(4))
        assert sorted(tree.query([0, 0], [255, 65535]).tolist()) == [4, 9, 9, 9, 9]
        assert tree.find([3, 40000]).tolist() == [9, 9]


# (metric, coordinate bits, stored coordinates): the distances from 0 lie either side of 2^64.
WIDE_DISTANCES = [
    ("l2", 41, [0, 1, 2**32 - 1, 2**32, 2**32 + 1, 2**40 - 1]),
    ("l1", 66, [0, 1, 2**64 - 1, 2**64, 2**64 + 1, 2**66 - 1]),
]


@pytest.mark.parametrize("metric, bits, stored", WIDE_DISTANCES, ids=[c[0] for c in WIDE_DISTANCES])
def test_distances_either_side_of_64_bits_come_back_exact(tree_path, metric, bits, stored):
    # Distances that may pass 64 bits come as Python ints, those that fit in 64 bits too.
    with small_tree(tree_path, [bits]) as tree:
        tree.insert([[c] for c in stored], list(range(len(stored))))
        for at in (0, 2**(bits - 1) + 3):
            values, distances, _ = tree.nearest([at], k=None, metric=metric)
            many, in_batch, _ = tree.nearest_many([[at], [at]], k=None, metric=metric)
            expected = sorted((abs(c - at) ** (2 if metric == "l2" else 1), v) for v, c in enumerate(stored))
            assert distances.dtype == object and all(type(d) is int for d in distances)
            assert list(zip(distances.tolist(), values.tolist())) == expected
            assert list(zip(in_batch.tolist(), many.tolist())) == expected * 2
