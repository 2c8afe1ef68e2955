"""Bulk builds from a stream of chunks; a file appears only once its build is complete."""

import os

import numpy as np
import pytest

import kelvara
from conftest import small_tree


def test_a_streamed_build_holds_every_chunk(tree_path):
    rng = np.random.default_rng(3)
    chunks = [rng.integers(0, 2**20, size=(n, 3), dtype=np.uint32) for n in (0, 1, 500, 2000)]
    with kelvara.builder(tree_path, bits=[20, 20, 20], node_size=512) as builder:
        for i, chunk in enumerate(chunks):
            builder.add(chunk, i)
        assert len(builder) == 2501
    assert builder.done
    expected = sorted((tuple(p), i) for i, chunk in enumerate(chunks) for p in chunk.tolist())
    with kelvara.open(tree_path, readonly=True) as tree:
        assert tree.check() == []
        found, values = tree.query([0] * 3, [2**20 - 1] * 3, points=True)
        assert sorted(zip(map(tuple, found.tolist()), values.tolist())) == expected


def test_an_aborted_build_leaves_the_file_as_it_was(tree_path):
    with small_tree(tree_path, [8]) as tree:
        tree.insert([[9]], 9)
    with pytest.raises(RuntimeError):
        with kelvara.builder(tree_path, bits=[8], overwrite=True) as builder:
            builder.add([[1]], 1)
            raise RuntimeError("the source failed")
    assert builder.done
    builder = kelvara.builder(tree_path, bits=[8], overwrite=True)
    builder.add([[2]], 2)
    builder.abort()
    with pytest.raises(ValueError, match="finished or aborted"):
        builder.add([[3]], 3)
    with kelvara.open(tree_path) as tree:
        assert tree.find([9]).tolist() == [9] and len(tree) == 1
    # no temporary file stays; the counter is the writers' commit counter for readers beside them
    name = os.path.basename(tree_path)
    assert sorted(os.listdir(os.path.dirname(tree_path))) == [name, name + ".counter"]


def test_a_bad_point_adds_none_of_its_chunk_and_the_build_goes_on(tree_path):
    with kelvara.builder(tree_path, bits=[8]) as builder:
        with pytest.raises(ValueError, match="points: coordinate 0 of point 1"):
            builder.add([[1], [300]], 1)
        builder.add([[3]], 3)
    with kelvara.open(tree_path) as tree:
        assert tree.query([0], [255]).tolist() == [3]


def test_a_build_over_an_open_tree_is_busy(tree_path):
    with small_tree(tree_path, [8]):
        with pytest.raises(kelvara.BusyError):
            kelvara.build(tree_path, [[1]], [1], bits=[8], overwrite=True)


def test_the_sorts_threads_leave_the_file_the_same_bytes(tmp_path):
    """threads reaches the build: whatever the number, in memory or spilled, the same file."""
    rng = np.random.default_rng(5)
    points = rng.integers(0, 2**24, size=(200_000, 2), dtype=np.uint32)
    values = np.arange(len(points), dtype=np.int32)
    files = {}
    for threads, memory in ((1, 512 << 20), (4, 512 << 20), (3, 1 << 20)):
        path = str(tmp_path / f"{threads}.kv")
        kelvara.build(path, points, values, bits=[24, 24], threads=threads, memory_bytes=memory)
        with open(path, "rb") as built:
            files[threads] = built.read()
    assert files[4] == files[1] and files[3] == files[1]
    streamed = str(tmp_path / "streamed.kv")
    with kelvara.builder(streamed, bits=[24, 24], threads=2) as builder:
        builder.add(points, values)
    with open(streamed, "rb") as built:
        assert built.read() == files[1]
