#!/usr/bin/env bash
# Installs those of the Debian packages named that are not installed, with apt-get (as root, after an
# update); does nothing when every one is there. Usage: install-debian-packages.sh CALLER PACKAGE...
# CALLER names the script that needs them in the message a user other than root gets.
set -euo pipefail
caller=$1
shift
need=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then echo "$caller: missing ${need[*]}; install them as root" >&2; exit 1; fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "${need[@]}"
