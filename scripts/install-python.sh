#!/usr/bin/env bash
# Installs the Python package `kelvara` for Debian's /usr/bin/python3 on a fresh machine: the build
# dependencies (scripts/setup.sh, as root), a release build of the module, then the package under the
# prefix (default /usr/local, whose dist-packages that interpreter searches). Usage: scripts/install-python.sh [prefix]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build-python
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVARA_BUILD_TESTS=OFF -DKELVARA_BUILD_TOOLS=OFF \
  -DKELVARA_BUILD_PYTHON=ON -DKELVARA_PYTHON=/usr/bin/python3 >/dev/null
cmake --build "$build" -j"$(nproc)" --target kelvara_python
cmake --install "$build" --component python --prefix "${1:-/usr/local}"
