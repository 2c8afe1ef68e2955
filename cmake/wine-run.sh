#!/bin/sh
# Runs a Windows program under Wine in a private prefix. Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
# The output goes through a file: the services that Wine starts with the first program inherit that
# program's output, and would keep a test runner's pipe open long after the program ended.
prefix=$1
shift
output=$(mktemp)
WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all wine "$@" >"$output" 2>&1
status=$?
cat "$output"
rm -f "$output"
exit $status
