#!/usr/bin/env bash
# Installs the benchmark's peer libraries (Python Rtree for the Python package's benchmark) and build tools
# from Debian packages; does nothing when present.
set -euo pipefail
exec "$(dirname "$0")/../scripts/install-debian-packages.sh" bench/setup.sh \
  cmake g++ pkg-config python3 libsqlite3-dev libspatialindex-dev libboost-dev libnanoflann-dev \
  python3-dev pybind11-dev python3-numpy python3-rtree
