#!/usr/bin/env bash
# Installs what the fuzz build needs and a fresh machine may lack: clang, its libFuzzer and sanitizer
# runtimes, and CMake (Debian packages only). Safe to run again; installs nothing that is there.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v clang++ >/dev/null || need+=(clang)
if command -v clang++ >/dev/null; then
  # The runtime that -fsanitize=fuzzer links; it comes with the clang-rt package of clang's own version.
  [ -e "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)" ] || need+=(libclang-rt-dev)
else
  need+=(libclang-rt-dev)
fi
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then echo "fuzz setup: missing ${need[*]}; install them as root" >&2; exit 1; fi
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi
