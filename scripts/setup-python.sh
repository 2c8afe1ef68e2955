#!/usr/bin/env bash
# Installs what the Python package needs and a fresh machine may lack, for Debian's /usr/bin/python3 (the
# interpreter the Debian packages serve, whatever `python3` on PATH is): its headers, pybind11, numpy, and
# pytest with hypothesis for the tests. Debian packages only; installs nothing that is there.
set -euo pipefail
exec "$(dirname "$0")/install-debian-packages.sh" setup-python \
  python3 python3-dev pybind11-dev python3-numpy python3-pytest python3-hypothesis
