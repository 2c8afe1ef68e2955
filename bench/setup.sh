#!/usr/bin/env bash
# Installs the benchmark's peer libraries (Python Rtree for the Python package's benchmark) and build tools
# from Debian packages; does nothing when present.
set -euo pipefail
packages=(cmake g++ pkg-config python3 libsqlite3-dev libspatialindex-dev libboost-dev libnanoflann-dev
          python3-dev pybind11-dev python3-numpy python3-rtree)
need=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then echo "bench/setup.sh: missing ${need[*]}; run it as root" >&2; exit 1; fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
