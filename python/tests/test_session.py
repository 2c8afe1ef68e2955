"""A tree through random sessions of inserts, deletes, flushes, checks, queries and reopenings (read-write and read-only),
held against the model after every step; and what survives a process that dies."""

import os
import subprocess
import sys

import numpy as np
import pytest
from hypothesis import settings
from hypothesis import strategies as st
from hypothesis.stateful import RuleBasedStateMachine, initialize, invariant, rule

import kelvara
from conftest import scratch, small_tree
from model import Model
from strategies import boxes, point_lists, points, spaces, values


class TreeSession(RuleBasedStateMachine):
    def __init__(self):
        super().__init__()
        self.directory = scratch()
        self.path = os.path.join(self.directory.name, "t.kv")
        self.tree = None

    @initialize(bits=spaces)
    def start(self, bits):
        self.bits = bits
        self.model = Model(bits)
        self.tree = small_tree(self.path, bits)

    def store(self, stored, carried, call):
        if self.tree.readonly:
            with pytest.raises(kelvara.ReadOnlyError):
                call()
            return
        call()
        self.model.insert(stored, carried)

    @rule(data=st.data())
    def insert_batch(self, data):
        stored = data.draw(point_lists(self.bits, max_size=40))
        carried = data.draw(st.lists(values, min_size=len(stored), max_size=len(stored)))
        given = np.array([list(p) for p in stored], dtype=object).reshape(len(stored), len(self.bits))
        self.store(stored, carried, lambda: self.tree.insert(given, carried))

    @rule(point=st.data(), value=values)
    def insert_one(self, point, value):
        stored = point.draw(points(self.bits))
        self.store([stored], [value], lambda: self.tree.insert(list(stored), value))

    @rule(data=st.data())
    def delete(self, data):
        if self.model.items and data.draw(st.booleans()):
            point, value = data.draw(st.sampled_from(self.model.items))  # a stored one
        else:
            point, value = data.draw(points(self.bits)), data.draw(values)
        if self.tree.readonly:
            with pytest.raises(kelvara.ReadOnlyError):
                self.tree.delete(list(point), value)
            return
        assert self.tree.delete(list(point), value) == self.model.delete(point, value)

    @rule(data=st.data())
    def delete_box(self, data):
        low, high = data.draw(boxes(self.bits))
        if self.tree.readonly:
            with pytest.raises(kelvara.ReadOnlyError):
                self.tree.delete_box(low, high)
            return
        assert self.tree.delete_box(low, high) == self.model.delete_box(low, high)

    @rule()
    def check(self):
        assert self.tree.check() == []

    @rule()
    def flush(self):
        self.tree.flush()

    @rule(readonly=st.booleans(), map_bytes=st.sampled_from([0, 3000, 1 << 40]))
    def reopen(self, readonly, map_bytes):
        """A read-only reopen reads through a view of none, part or all of the file."""
        self.tree.close()
        self.tree = kelvara.open(self.path, readonly=readonly, map_bytes=map_bytes if readonly else 0)
        assert self.tree.bits == self.bits

    @rule(data=st.data())
    def query(self, data):
        low, high = data.draw(boxes(self.bits))
        found, found_values = self.tree.query(low, high, points=True)
        assert sorted(zip(map(tuple, found.tolist()), found_values.tolist())) == self.model.query(low, high)

    @invariant()
    def holds_what_the_model_holds(self):
        if self.tree is not None:
            assert len(self.tree) == len(self.model)
            bounds = self.tree.bounds  # the root's entries stay the points' own box through every change
            assert (bounds and tuple(tuple(int(c) for c in corner) for corner in bounds)) == self.model.bounds()

    def teardown(self):
        if self.tree is not None:
            self.tree.close()
        self.directory.cleanup()


TestTreeSession = TreeSession.TestCase
TestTreeSession.settings = settings(max_examples=15, stateful_step_count=12, deadline=None)

DYING_WRITER = """
import os, sys, kelvara
tree = kelvara.create(sys.argv[1], bits=[32, 32], node_size=256)
tree.insert([[x, x] for x in range(500)], list(range(500)))
tree.flush()
tree.insert([[x, x + 1] for x in range(500)], 7)
os._exit(0)  # dies with the second batch uncommitted
"""


def test_a_writer_that_dies_leaves_its_last_commit(tree_path):
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    subprocess.run([sys.executable, "-c", DYING_WRITER, tree_path], check=True, env=environment)
    with kelvara.open(tree_path) as tree:
        assert len(tree) == 500 and sorted(tree.query([0, 0], [2**32 - 1] * 2).tolist()) == list(range(500))


def test_a_delete_of_arrays_removes_each_pair(tree_path):
    with small_tree(tree_path, [8, 8]) as tree:
        tree.insert([[1, 1], [1, 1], [2, 2], [3, 3]], [5, 5, 6, 7])
        assert tree.delete(np.array([[1, 1], [2, 2], [3, 3]], dtype=np.uint8), [5, 9, 7]) == 3
        assert sorted(tree.query([0, 0], [9, 9]).tolist()) == [6]
