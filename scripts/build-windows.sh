#!/usr/bin/env bash
# Cross-builds kelvara.dll and the test programs for 32-bit Windows, checks the DLL's image and export list,
# runs the tests under Wine, and checks that the DLL and a native build write and read the same tree files.
# Usage: scripts/build-windows.sh [build-dir] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-windows.sh
mkdir -p "${1:-build-win32}"
build=$(cd "${1:-build-win32}" && pwd)
shift || true
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

# A private Wine prefix in the build directory, made once; the tests find it through the toolchain.
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEARCH=win32
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "build-windows: preparing the Wine prefix (slow the first time)"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# One Wine server for the whole run instead of one per test program.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVARA_BUILD_TOOLS=OFF "$@"
cmake --build "$build" -j"$jobs"

# The DLL: a 32-bit image exporting exactly the names declared in the public header.
dll="$build/kelvara.dll"
headers=$(i686-w64-mingw32-objdump -p "$dll")
if ! grep -qE '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)$' <<<"$headers"; then
  echo "build-windows: $dll is not a 32-bit (PE32) image" >&2
  exit 1
fi
declared=$(grep -o 'KELVARA_CALL f_[A-Za-z0-9_]*' include/kelvara.h | awk '{print $2}' | sort)
exported=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | awk '/\[ *[0-9]+\]/ {print $NF}' | sort)
if [ "$declared" != "$exported" ]; then
  echo "build-windows: the exports of $dll differ from include/kelvara.h (< declared, > exported):" >&2
  diff <(echo "$declared") <(echo "$exported") >&2 || true
  exit 1
fi
if grep 'DLL Name:' <<<"$headers" | grep -viE 'kernel32|msvcrt' >&2; then
  echo "build-windows: $dll needs a DLL beyond the system ones" >&2
  exit 1
fi
echo "build-windows: $dll is PE32 and exports the $(echo "$declared" | wc -l) names of include/kelvara.h"

ctest --test-dir "$build" --output-on-failure -j"$jobs"

# The same steps give the same file on both platforms: tests/crosscheck creates a tree file and extends it
# through the library, natively and under Wine, and also with one platform creating and the other extending;
# all four files must be equal byte for byte. Then each build answers the queries of tests/crosscheck from
# the native and the Windows file: values and their order must agree (and match a brute-force answer), and
# the read-only opens must leave the files unchanged.
# KELVARA_NATIVE_BUILD names a native build to take the program from (CI's test build), else one is made.
if [ -n "${KELVARA_NATIVE_BUILD:-}" ]; then
  native=$(cd "$KELVARA_NATIVE_BUILD" && pwd)
else
  native="$build/native"
  cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARA_BUILD_TOOLS=OFF >/dev/null
fi
cmake --build "$native" -j"$jobs" --target kelvara_crosscheck
check="$build/crosscheck"
rm -rf "$check"
mkdir -p "$check"
wine_run="$PWD/cmake/wine-run.sh"
linux() { "$native/kelvara_crosscheck" "$@"; }
windows() { "$wine_run" "$WINEPREFIX" "$build/kelvara_crosscheck.exe" "$@"; }
(
  cd "$check"
  for pair in "linux linux" "windows windows" "linux windows" "windows linux"; do
    read -r creator extender <<<"$pair"
    "$creator" create "$creator-$extender.kelvara"
    "$extender" extend "$creator-$extender.kelvara"
  done
  for file in windows-windows linux-windows windows-linux; do cmp linux-linux.kelvara "$file.kelvara"; done
  for reader in linux windows; do
    for file in linux-linux windows-windows; do
      # Wine's console output ends its lines with CR LF.
      "$reader" query "$file.kelvara" | tr -d '\r' >"$reader-reads-$file.txt"
    done
  done
  for answers in linux-reads-windows-windows windows-reads-linux-linux windows-reads-windows-windows; do
    cmp linux-reads-linux-linux.txt "$answers.txt"
  done
  cmp linux-linux.kelvara linux-windows.kelvara
  cmp windows-windows.kelvara windows-linux.kelvara
)
echo "build-windows: native and Windows builds write byte-identical tree files and answer alike from both"
