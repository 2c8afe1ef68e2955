"""Shared set-up of the Python tests: hypothesis settings that keep the suite short, and small trees."""

import os
import tempfile

import hypothesis
import pytest

import kelvara

# Few examples each, no deadline (a shared machine makes single examples slow now and then); the examples
# hypothesis found failing are kept in the build tree, where the tests run.
hypothesis.settings.register_profile(
    "kelvara", max_examples=int(os.environ.get("KELVARA_EXAMPLES", "30")), deadline=None,
    suppress_health_check=[hypothesis.HealthCheck.too_slow, hypothesis.HealthCheck.data_too_large])
hypothesis.settings.load_profile("kelvara")


def small_node_size(bits):
    """A node of about four boxes of the space, so that a few dozen points already split nodes."""
    point_bytes = sum((width + 7) // 8 for width in bits)
    return 16 + 5 * (2 * point_bytes + 4)


def small_tree(path, bits, **options):
    return kelvara.create(path, bits=bits, node_size=small_node_size(bits), overwrite=True, **options)


@pytest.fixture
def tree_path(tmp_path):
    return str(tmp_path / "t.kv")


# Memory-backed scratch where there is one: every create and close syncs the file, which costs a disk tens
# of milliseconds, and the model tests make hundreds of files.
SCRATCH = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None


def scratch():
    """A directory of its own for one example, removed afterwards."""
    return tempfile.TemporaryDirectory(prefix="kelvara-test-", dir=SCRATCH)
