#!/usr/bin/env bash
# The kill test at length: hundreds of SIGKILLs at random moments of a child that inserts and flushes, each
# followed by a reopen that must find exactly the last completed flush. Builds the tests if needed.
#
#   bench/kill_soak.sh [kills] [build directory]
set -euo pipefail
cd "$(dirname "$0")/.."
kills="${1:-500}"
build="${2:-build}"
if [ ! -x "$build/tests/kelvara_tests" ]; then
  cmake -S . -B "$build" >/dev/null
  cmake --build "$build" -j8 --target kelvara_tests >/dev/null
fi
start=$(date +%s)
KELVARA_KILL_ROUNDS="$kills" "$build/tests/kelvara_tests" --gtest_filter='KillTest.*' --gtest_brief=1
echo "seconds: $(( $(date +%s) - start ))"
