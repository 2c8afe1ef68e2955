"""Bad arguments raise TypeError or ValueError naming the argument, and change nothing."""

import os

import numpy as np
import pytest

import kelvara
from conftest import small_tree

BITS = [8, 16]

# (case, call on a tree of BITS holding one point, exception, words the message holds)
TREE_CASES = [
    ("points of another dimension", lambda t: t.insert([[1, 2, 3]], [1]), ValueError, "points: expected shape"),
    ("a coordinate wider than its bits", lambda t: t.insert([[256, 0]], [1]), ValueError,
     "points: coordinate 0 of point 0 (256) is wider than its 8 bits"),
    ("a wide Python int in a narrow space", lambda t: t.insert([[1, 2**70]], [1]), ValueError,
     "points: coordinate 1 of point 0"),
    ("a negative coordinate", lambda t: t.insert(np.array([[0, -1]]), [1]), ValueError,
     "points: coordinate 1 of point 0 is negative"),
    ("a negative Python int", lambda t: t.insert([-3, 1], 1), ValueError, "points: coordinate 0 is negative"),
    ("float coordinates", lambda t: t.insert(np.array([[1.0, 2.0]]), [1]), TypeError,
     "points must hold unsigned integers, not float64"),
    ("text coordinates", lambda t: t.insert([["a", "b"]], [1]), TypeError,
     "points: coordinate 0 of point 0 must be an integer, not str"),
    ("a float among ints", lambda t: t.insert(np.array([1, 2.5], dtype=object), 1), TypeError,
     "points: coordinate 1 must be an integer, not float"),
    ("a ragged list", lambda t: t.insert([[1, 2], [3], [4, 5]], [1, 2, 3]), ValueError, "points: expected shape"),
    ("a value outside 32 bits", lambda t: t.insert([1, 2], 2**31), ValueError, "values: 2147483648 does not fit"),
    ("values not one per point", lambda t: t.insert([[1, 2], [3, 4]], [1]), ValueError,
     "values: expected 2 values"),
    ("a float value", lambda t: t.insert([1, 2], 1.5), TypeError, "values must be an integer, not float"),
    ("float values", lambda t: t.insert([[1, 2]], np.array([1.0])), TypeError, "values must hold integers"),
    ("a low corner of another dimension", lambda t: t.query([1], [2, 3]), ValueError, "low: expected one point"),
    ("a high corner wider than its bits", lambda t: t.count([0, 0], [1, 70000]), ValueError,
     "high: coordinate 1 (70000) is wider than its 16 bits"),
    ("a low corner above the high one", lambda t: t.query([5, 5], [1, 1]), ValueError, "low"),
    ("several points to find", lambda t: t.find([[1, 2], [3, 4]]), ValueError, "point: expected one point"),
    ("a point to delete wider than its bits", lambda t: t.delete([1, 70000], 7), ValueError,
     "point: coordinate 1 (70000) is wider than its 16 bits"),
    ("points to delete and values that differ in number", lambda t: t.delete([[1, 2], [3, 4]], [7]), ValueError,
     "value: expected 2 values"),
    ("a reversed box to delete", lambda t: t.delete_box([5, 5], [1, 1]), ValueError, "low"),
    ("several points to search around", lambda t: t.nearest([[1, 2], [3, 4]]), ValueError,
     "point: expected one point"),
    ("an unknown metric", lambda t: t.nearest([1, 2], metric="cosine"), ValueError,
     "metric: 'cosine' is none of 'l2' (squared Euclidean), 'l1' (Manhattan) and 'linf' (Chebyshev)"),
    ("a negative k", lambda t: t.nearest_many([[1, 2]], k=-1), ValueError, "k: -1 is negative"),
    ("a float largest distance", lambda t: t.nearest([1, 2], max_distance=1.5), TypeError,
     "max_distance must be an integer, not float"),
    ("a negative largest distance", lambda t: t.nearest([1, 2], max_distance=-1), ValueError,
     "max_distance: -1 is negative"),
    ("boxes and corners that differ in number", lambda t: t.query_many([[0, 0]], [[1, 1], [2, 2]]), ValueError,
     "highs: 2 corners for 1 low corners"),
]


@pytest.mark.parametrize("case, call, error, words", TREE_CASES, ids=[c[0] for c in TREE_CASES])
def test_a_bad_argument_names_itself_and_changes_nothing(tree_path, case, call, error, words):
    with small_tree(tree_path, BITS) as tree:
        tree.insert([1, 2], 7)
        with pytest.raises(error) as raised:
            call(tree)
        assert words in str(raised.value)
        assert len(tree) == 1 and tree.find([1, 2]).tolist() == [7]


# (case, keyword arguments of create, exception, words the message holds)
CREATE_CASES = [
    ("no dimension", {"bits": []}, ValueError, "bits: a space needs at least one dimension"),
    ("a dimension of no bits", {"bits": [8, 0]}, ValueError, "bits[1]: a dimension needs at least one bit"),
    ("a negative width", {"bits": [-8]}, ValueError, "bits[0]: -8 is negative"),
    ("a float width", {"bits": [8.0]}, TypeError, "bits[0] must be an integer, not float"),
    ("widths as text", {"bits": "88"}, TypeError, "bits must be a sequence of integers"),
    ("a width beyond the largest", {"bits": [2000]}, ValueError, "bits"),
    ("a negative node size", {"bits": [8], "node_size": -1}, ValueError, "node_size: -1 is negative"),
    ("a cache size as text", {"bits": [8], "cache_bytes": "big"}, TypeError, "cache_bytes must be an integer"),
    ("a cache beyond 2 GiB", {"bits": [8], "cache_bytes": 3 << 30}, ValueError, "cache_bytes: 3221225472 is larger"),
]


@pytest.mark.parametrize("case, options, error, words", CREATE_CASES, ids=[c[0] for c in CREATE_CASES])
def test_a_bad_space_or_setting_names_itself(tree_path, case, options, error, words):
    with pytest.raises(error) as raised:
        kelvara.create(tree_path, **options)
    assert words in str(raised.value)


BUILD_CASES = [
    ("points wider than the space", {"points": [[256]], "values": [1]}, ValueError,
     "points: coordinate 0 of point 0 (256) is wider than its 8 bits"),
    ("values not one per point", {"points": [[1], [2]], "values": [1, 2, 3]}, ValueError, "values: expected 2"),
    ("an empty fill", {"points": [[1]], "values": [1], "fill": 0.0}, ValueError, "fill: 0.0 is not above 0"),
    ("an overfull fill", {"points": [[1]], "values": [1], "fill": 1.5}, ValueError, "fill: 1.5 is not above 0"),
    ("a negative sort memory", {"points": [[1]], "values": [1], "memory_bytes": -1}, ValueError,
     "memory_bytes: -1 is negative"),
    ("no threads", {"points": [[1]], "values": [1], "threads": 0}, ValueError, "threads: 0; at least 1"),
    ("threads as a float", {"points": [[1]], "values": [1], "threads": 2.0}, TypeError,
     "threads must be an integer"),
]


@pytest.mark.parametrize("case, options, error, words", BUILD_CASES, ids=[c[0] for c in BUILD_CASES])
def test_a_bad_build_names_its_argument_and_leaves_no_file(tree_path, case, options, error, words):
    with pytest.raises(error) as raised:
        kelvara.build(tree_path, bits=[8], **options)
    assert words in str(raised.value)
    assert not os.path.exists(tree_path)


OPEN_CASES = [
    ("no threads", {"threads": 0}, ValueError, "threads: 0; at least 1, or None"),
    ("threads as text", {"threads": "all"}, TypeError, "threads must be an integer"),
    ("negative threads", {"threads": -2}, ValueError, "threads: -2 is negative"),
]


@pytest.mark.parametrize("case, options, error, words", OPEN_CASES, ids=[c[0] for c in OPEN_CASES])
def test_a_bad_open_setting_names_itself(tree_path, case, options, error, words):
    kelvara.create(tree_path, bits=[8]).close()
    with pytest.raises(error) as raised:
        kelvara.open(tree_path, readonly=True, **options)
    assert words in str(raised.value)


def test_a_path_must_be_a_path():
    with pytest.raises(TypeError, match="path must be a str or an os.PathLike, not int"):
        kelvara.open(3)
