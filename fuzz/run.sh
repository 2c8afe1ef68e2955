#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer and runs each for
# SECONDS seconds from a seed corpus of real tree files, one target a core at once. A crash, a sanitizer
# report, a leak, a hang or an input that needs more memory than the limits fails the run.
# Usage: fuzz/run.sh SECONDS
set -euo pipefail
seconds=${1:?usage: fuzz/run.sh SECONDS}
cd "$(dirname "$0")/.."
fuzz/setup.sh
build=build-fuzz
CC=clang CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))"

work="$build/run"
rm -rf "$work"
mkdir -p "$work"
"$build/make_corpus" "$work/seeds"

# Short allocation stacks and a smaller quarantine: the targets allocate much, and speed buys coverage.
export ASAN_OPTIONS=detect_leaks=1:malloc_context_size=5:quarantine_size_mb=64
export UBSAN_OPTIONS=print_stacktrace=1
# One target a core at once: each runs for its own SECONDS, so CI's fuzzing time shrinks with the cores.
run_target() {
  local target=$1
  mkdir -p "$work/$target/corpus" "$work/$target/findings" "$work/seeds/$target"
  # The target's own output (the library's diagnostic lines) is closed; libFuzzer reports on stderr.
  local status=0
  "$build/$target" "$work/$target/corpus" "$work/seeds/$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
      -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$work/$target/findings/" \
      >"$work/$target/log" 2>&1 || status=1
  {
    echo "== $target: ${seconds}s"
    if [ $status -ne 0 ]; then
      echo "$target FAILED; the reproducer is in $work/$target/findings/"
      grep -E "ERROR|SUMMARY|Test unit written" "$work/$target/log" | head -20 || true
    fi
    grep -E "^Done|stat::number_of_executed_units|stat::peak_rss_mb" "$work/$target/log" || true
  } >"$work/$target/report"
  return $status
}

targets=(fuzz_records fuzz_tree_file fuzz_lifecycle fuzz_journal)
cores=$(nproc)
status=0
pids=()
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do wait -n || true; done
  run_target "$target" &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || status=1
  cat "$work/${targets[$i]}/report"
done
exit $status
