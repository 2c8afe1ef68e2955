#!/usr/bin/env bash
# Builds the library and the tool on a fresh machine and runs the demo. Usage: scripts/demo.sh [demo args...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target kelvara_tool
build/tools/kelvara demo "$@"
