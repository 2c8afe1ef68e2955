#!/usr/bin/env bash
# Installs what the Python package needs and a fresh machine may lack, for Debian's /usr/bin/python3 (the
# interpreter the Debian packages serve, whatever `python3` on PATH is): its headers, pybind11, numpy, and
# pytest with hypothesis for the tests. Debian packages only; installs nothing that is there.
set -euo pipefail
packages=(python3 python3-dev pybind11-dev python3-numpy python3-pytest python3-hypothesis)
need=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then echo "setup-python: missing ${need[*]}; install them as root" >&2; exit 1; fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "${need[@]}"
