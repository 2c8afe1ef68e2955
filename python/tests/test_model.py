"""The tree against the brute-force model: random spaces, points and boxes; every query kind; reopening."""

import os

import numpy as np
from hypothesis import given, settings
from hypothesis import strategies as st

import kelvara
from conftest import scratch, small_node_size, small_tree
from model import Model
from strategies import boxes, point_lists, points, spaces, values


def rows(points):
    return [tuple(int(c) for c in row) for row in points]


def in_form(points, bits, form):
    """The points as a caller may hand them over: nested lists, or a numpy array (an unsigned one of the
    narrowest type that holds the space, or an object array of Python ints)."""
    if form == "list":
        return [list(p) for p in points]
    widest = max(bits)
    if form == "object" or widest > 64:
        return np.array([list(p) for p in points], dtype=object).reshape(len(points), len(bits))
    dtype = next(t for t in (np.uint8, np.uint16, np.uint32, np.uint64) if np.iinfo(t).bits >= widest)
    return np.array(points, dtype=dtype).reshape(len(points), len(bits))


@st.composite
def filled_spaces(draw, max_points=60):
    bits = draw(spaces)
    stored = draw(point_lists(bits, max_size=max_points))
    carried = draw(st.lists(values, min_size=len(stored), max_size=len(stored)))
    return bits, stored, carried


@st.composite
def nearest_queries(draw, bits, stored):
    """(point, k, max_distance, metric, ties): points near stored ones as well as anywhere."""
    point = draw(st.one_of(points(bits), st.sampled_from(stored))) if stored else draw(points(bits))
    k = draw(st.one_of(st.integers(1, 6), st.none()))
    limit = draw(st.one_of(st.none(), st.integers(0, 3), st.integers(0, 1 << (2 * max(bits) + 3))))
    return point, k, limit, draw(st.sampled_from(["l2", "l1", "linf"])), draw(st.booleans())


def check_nearest(tree, model, queries):
    for point, k, limit, metric, ties in queries:
        expected = model.nearest(point, k, limit, metric, ties)
        found_values, distances, found = tree.nearest(point, k=k, max_distance=limit, metric=metric, ties=ties)
        assert list(zip(map(int, distances), rows(found), found_values.tolist())) == expected
    for k, metric in {(q[1], q[3]) for q in queries}:
        targets = [q[0] for q in queries if (q[1], q[3]) == (k, metric)]
        many, distances, offsets = tree.nearest_many(targets, k=k, metric=metric)
        for i, target in enumerate(targets):
            part = slice(offsets[i], offsets[i + 1])
            assert [(int(d), v) for d, v in zip(distances[part], many[part].tolist())] == [
                (d, v) for d, _, v in model.nearest(target, k, None, metric)]


def check_answers(tree, model, box_list, probes, queries=()):
    assert len(tree) == len(model)
    bounds = tree.bounds
    assert (bounds if bounds is None else (tuple(rows([bounds[0]])[0]), tuple(rows([bounds[1]])[0]))) == model.bounds()
    for low, high in box_list:
        expected = model.query(low, high)
        assert sorted(tree.query(low, high).tolist()) == sorted(v for _, v in expected)
        found_points, found_values = tree.query(low, high, points=True)
        assert sorted(zip(rows(found_points), found_values.tolist())) == expected
        assert tree.count(low, high) == len(expected)
    lows = [low for low, _ in box_list]
    highs = [high for _, high in box_list]
    many_values, offsets = tree.query_many(lows, highs)
    many_points, same_values, same_offsets = tree.query_many(lows, highs, points=True)
    assert offsets.tolist() == same_offsets.tolist() and many_values.tolist() == same_values.tolist()
    assert offsets[0] == 0 and offsets[-1] == len(many_values)
    for i, (low, high) in enumerate(box_list):
        part = slice(offsets[i], offsets[i + 1])
        assert sorted(zip(rows(many_points[part]), many_values[part].tolist())) == model.query(low, high)
    for probe in probes:
        assert sorted(tree.find(probe).tolist()) == model.find(probe)
    check_nearest(tree, model, queries)


@given(filled_spaces(), st.data(), st.sampled_from(["list", "array", "object"]), st.booleans())
def test_every_query_answers_as_the_model(space, data, form, one_by_one):
    bits, stored, carried = space
    box_list = data.draw(st.lists(boxes(bits), min_size=1, max_size=4))
    probes = data.draw(st.lists(st.one_of(points(bits), st.sampled_from(stored) if stored else points(bits)),
                                max_size=3))
    queries = data.draw(st.lists(nearest_queries(bits, stored), max_size=4))
    model = Model(bits)
    with scratch() as directory:
        path = os.path.join(directory, "t.kv")
        with small_tree(path, bits) as tree:
            if one_by_one:
                for point, value in zip(stored, carried):
                    tree.insert(in_form([point], bits, form)[0], value)
            else:
                tree.insert(in_form(stored, bits, form), np.array(carried, dtype=np.int32))
            model.insert(stored, carried)
            check_answers(tree, model, box_list, probes, queries)
        with kelvara.open(path, readonly=True) as tree:
            assert tree.readonly and tree.bits == bits
            check_answers(tree, model, box_list, probes, queries)
            if stored:
                try:
                    tree.insert(in_form(stored[:1], bits, "list"), 0)
                    raise AssertionError("a read-only tree took an insert")
                except kelvara.ReadOnlyError:
                    pass
            assert len(tree) == len(model)


@given(spaces.filter(lambda bits: max(bits) > 64), st.data())
def test_wide_coordinates_come_back_exactly_as_python_ints(bits, data):
    stored = data.draw(point_lists(bits, min_size=1, max_size=20))
    with scratch() as directory:
        with small_tree(os.path.join(directory, "t.kv"), bits) as tree:
            tree.insert([list(p) for p in stored], list(range(len(stored))))
            top = tuple((1 << width) - 1 for width in bits)
            found, found_values = tree.query((0,) * len(bits), top, points=True)
            assert found.dtype == object and all(type(c) is int for c in found.ravel())
            assert sorted(zip(rows(found), found_values.tolist())) == sorted(zip(stored, range(len(stored))))


@given(filled_spaces(max_points=120), st.data(), st.sampled_from([1.0, 0.5]))
def test_a_built_tree_answers_as_the_model_and_takes_changes(space, data, fill):
    bits, stored, carried = space
    box_list = data.draw(st.lists(boxes(bits), min_size=1, max_size=3))
    queries = data.draw(st.lists(nearest_queries(bits, stored), max_size=3))
    model = Model(bits)
    model.insert(stored, carried)
    with scratch() as directory:
        path = os.path.join(directory, "t.kv")
        kelvara.build(path, in_form(stored, bits, "object"), carried, bits=bits, node_size=small_node_size(bits),
                      fill=fill)
        with kelvara.open(path) as tree:
            assert tree.check() == []
            check_answers(tree, model, box_list, [], queries)
            more = data.draw(point_lists(bits, max_size=20))
            tree.insert(in_form(more, bits, "list"), 1)
            model.insert(more, [1] * len(more))
            if stored:
                assert tree.delete(list(stored[0]), carried[0]) == model.delete(stored[0], carried[0])
            check_answers(tree, model, box_list, [], queries)
            assert tree.check() == []


@settings(max_examples=10)
@given(filled_spaces(max_points=200), st.data(), st.sampled_from([2, 4]))
def test_batches_spread_over_threads_answer_as_one_thread(space, data, threads):
    """Enough boxes and points that a read-only tree's batch goes in several blocks over the threads."""
    bits, stored, carried = space
    box_list = data.draw(st.lists(boxes(bits), min_size=40, max_size=80))
    targets = data.draw(st.lists(points(bits), min_size=40, max_size=80))
    lows, highs = [low for low, _ in box_list], [high for _, high in box_list]
    answers = {}
    with scratch() as directory:
        path = os.path.join(directory, "t.kv")
        with small_tree(path, bits) as tree:
            tree.insert(in_form(stored, bits, "object"), np.array(carried, dtype=np.int32))
        for count in (1, threads):
            with kelvara.open(path, readonly=True, threads=count) as tree:
                found = tree.query_many(lows, highs, points=True)
                nearest = tree.nearest_many(targets, k=3, ties=True)
                answers[count] = [rows(found[0]), *(part.tolist() for part in found[1:] + nearest)]
    assert answers[threads] == answers[1]
    model = Model(bits)
    model.insert(stored, carried)
    points_found, values_found, offsets = answers[1][:3]
    for i, (low, high) in enumerate(box_list):
        part = slice(offsets[i], offsets[i + 1])
        assert sorted(zip(points_found[part], values_found[part])) == model.query(low, high)
