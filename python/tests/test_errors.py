"""Failures come as the exception that fits them, with the API's reason; closing is what commits."""

import errno
import os
import sys
import threading
import time

import pytest

import kelvara
from conftest import small_tree


def test_a_missing_file_is_file_not_found_with_its_errno(tmp_path):
    path = str(tmp_path / "missing.kv")
    with pytest.raises(FileNotFoundError) as raised:
        kelvara.open(path)
    assert raised.value.errno == errno.ENOENT and raised.value.filename == path
    assert "No such file or directory" in str(raised.value)


def test_a_file_that_is_no_tree_is_corruption(tree_path):
    with open(tree_path, "wb") as garbage:
        garbage.write(b"\x5a" * 8192)
    with pytest.raises(kelvara.CorruptionError):
        kelvara.open(tree_path)
    assert issubclass(kelvara.CorruptionError, kelvara.Error)


@pytest.mark.parametrize("make", [
    lambda path: kelvara.create(path, bits=[8]),
    lambda path: kelvara.build(path, [[1]], [1], bits=[8]),
    lambda path: kelvara.builder(path, bits=[8]),
], ids=["create", "build", "builder"])
def test_an_existing_file_is_file_exists_unless_overwritten(tree_path, make):
    """As open(path, "x") and os.mkdir: the file is in the way, whatever the arguments."""
    kelvara.create(tree_path, bits=[8]).close()
    with pytest.raises(FileExistsError) as raised:
        make(tree_path)
    assert raised.value.errno == errno.EEXIST and raised.value.filename == tree_path
    assert "overwrite" in str(raised.value)
    kelvara.create(tree_path, bits=[8], overwrite=True).close()


@pytest.fixture
def faults():
    """The fault injector of the test build: file calls of a kind fail with a chosen errno."""
    yield kelvara._kelvara._arm_fault
    kelvara._kelvara._disarm_fault()


FAILURES = [(errno.ENOSPC, OSError), (errno.EDQUOT, OSError), (errno.EACCES, PermissionError)]


@pytest.mark.parametrize("number, raised_type", FAILURES, ids=[errno.errorcode[n] for n, _ in FAILURES])
def test_a_failed_write_is_an_os_error_with_the_system_s_errno(tree_path, faults, number, raised_type):
    """The errno comes with the failure from the call that failed, not from its text."""
    text = os.strerror(number)
    faults("write", errno=number)
    with pytest.raises(raised_type) as created:
        kelvara.create(tree_path, bits=[16])
    with pytest.raises(raised_type) as built:
        kelvara.build(tree_path + ".built", [[1], [2]], [1, 2], bits=[16])
    kelvara._kelvara._disarm_fault()
    for failure in (created.value, built.value):
        assert failure.errno == number and failure.strerror.find(text) >= 0
    assert created.value.filename == tree_path

    with small_tree(tree_path, [16]) as tree:
        tree.insert([[1], [2]], [1, 2])
        tree.flush()
        tree.insert([3], 3)
        faults("short_write", errno=number)
        with pytest.raises(raised_type) as flushed:
            tree.flush()
        kelvara._kelvara._disarm_fault()
        with pytest.raises(raised_type) as refused:  # the tree takes no change after a failed commit
            tree.insert([4], 4)
        assert flushed.value.errno == refused.value.errno == number
        assert "refused after an earlier failure" in str(refused.value)
        with pytest.raises(raised_type):
            tree.close()
    with kelvara.open(tree_path) as tree:
        assert sorted(tree.find([1]).tolist() + tree.find([3]).tolist()) == [1]  # the last commit


def test_a_second_writer_of_a_file_is_busy_and_readers_open_beside_it(tree_path):
    with small_tree(tree_path, [16]):
        with pytest.raises(kelvara.BusyError):
            kelvara.open(tree_path)
        with kelvara.open(tree_path, readonly=True), kelvara.open(tree_path, readonly=True):
            pass  # readers share a file with its writer


def test_a_readers_only_tree_keeps_writers_out_and_is_kept_out_by_one(tree_path):
    with small_tree(tree_path, [16]) as tree:
        tree.insert([[1], [2]], [10, 20])
    with kelvara.open(tree_path, readonly=True, readers_only=True) as tree:
        with pytest.raises(kelvara.BusyError):
            kelvara.open(tree_path)
        with pytest.raises(kelvara.BusyError):
            kelvara.build(tree_path, [[1]], [1], bits=[16], overwrite=True)
        with kelvara.open(tree_path, readonly=True) as beside:
            assert beside.query([0], [9]).tolist() == tree.query([0], [9]).tolist() == [10, 20]
    with kelvara.open(tree_path):
        with pytest.raises(kelvara.BusyError):
            kelvara.open(tree_path, readonly=True, readers_only=True)
    with pytest.raises(ValueError, match="readers_only: only a read-only tree keeps writers out"):
        kelvara.open(tree_path, readers_only=True)


def test_only_a_read_only_tree_reads_through_a_view(tree_path):
    with small_tree(tree_path, [16]) as tree:
        tree.insert([[1], [2]], [10, 20])
    with kelvara.open(tree_path, readonly=True, map_bytes=1 << 40) as tree:
        assert tree.query([0], [9]).tolist() == [10, 20]
    with pytest.raises(ValueError, match="map_bytes: only a read-only tree reads through a view"):
        kelvara.open(tree_path, map_bytes=1 << 20)
    with pytest.raises(ValueError, match="map_bytes"):
        kelvara.open(tree_path, readonly=True, map_bytes=-1)


def test_a_read_only_tree_refuses_changes_and_keeps_its_points(tree_path):
    with small_tree(tree_path, [16]) as tree:
        tree.insert([[1], [2]], [10, 20])
    with kelvara.open(tree_path, readonly=True) as tree:
        with pytest.raises(kelvara.ReadOnlyError):
            tree.insert([3], 30)
        tree.flush()
        assert sorted(tree.query([0], [9]).tolist()) == [10, 20]


def test_closing_commits_and_a_closed_tree_refuses_calls(tree_path):
    with small_tree(tree_path, [16]) as tree:
        tree.insert([[4], [5]], [1, 2])
    assert tree.closed
    tree.close()  # closing twice does nothing
    for call in (len, lambda t: t.query([0], [9]), lambda t: t.insert([1], 1), lambda t: t.flush()):
        with pytest.raises(ValueError, match="closed"):
            call(tree)
    assert "closed" in repr(tree) and tree.bits == [16]
    with kelvara.open(tree_path) as reopened:
        assert len(reopened) == 2


def test_threads_share_one_tree_and_each_gets_its_own_answers(tree_path):
    with small_tree(tree_path, [16, 16]) as tree:
        tree.insert([[x, y] for x in range(40) for y in range(40)], list(range(1600)))
        answers, failures = {}, []

        def ask(first):
            try:
                answers[first] = [tree.count([first, 0], [first + 9, 39]) for _ in range(50)]
            except Exception as failure:  # noqa: BLE001 - a thread's failure is the test's
                failures.append(failure)

        threads = [threading.Thread(target=ask, args=(first,)) for first in range(0, 40, 10)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert not failures and answers == {first: [400] * 50 for first in range(0, 40, 10)}


def test_a_long_call_lets_other_threads_run(tree_path):
    """The GIL is released inside the call: a thread that counts runs on while the call lasts. With a long
    switch interval, the counter could run only when the calling thread lets go of the GIL."""
    with small_tree(tree_path, [16, 16]) as tree:
        tree.insert([[x, y] for x in range(100) for y in range(100)], 1)
        everything = [[0, 0]] * 300, [[99, 99]] * 300  # three million results
        ticks, started, stop = [0], threading.Event(), threading.Event()

        def count():
            started.set()
            while not stop.is_set():
                ticks[0] += 1
                time.sleep(0)  # hands the GIL back at once when the caller wants it

        interval = sys.getswitchinterval()
        sys.setswitchinterval(60)
        counter = threading.Thread(target=count)
        try:
            counter.start()
            started.wait()
            before = ticks[0]
            found, _ = tree.query_many(*everything)
            during = ticks[0] - before
        finally:
            stop.set()
            counter.join()
            sys.setswitchinterval(interval)
        assert len(found) == 3_000_000 and during > 0


def test_check_finds_a_point_moved_out_of_its_box_and_nothing_in_a_sound_tree(tree_path):
    with small_tree(tree_path, [16, 16]) as tree:
        tree.insert([[x % 61, x % 47] for x in range(2000)], list(range(2000)))
        assert tree.check() == []
        node_size, height = tree.stats()["node_size"], tree.stats()["height"]
    assert height > 1
    # The first coordinate of the first item of leaf 1 (after the 2048-byte header area and node 0, the
    # root, and the leaf's item count), far beyond every point stored.
    with open(tree_path, "r+b") as file:
        file.seek(2048 + node_size + 4)
        file.write(b"\xff\xff")
    with kelvara.open(tree_path, readonly=True) as tree:
        problems = tree.check()
        assert problems and all(isinstance(p, str) and p for p in problems)
        assert any("node 1" in p for p in problems)
