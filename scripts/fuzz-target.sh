#!/usr/bin/env bash
# Fuzzes one libFuzzer target, single process, from its seeds and regression inputs.
#   fuzz-target.sh BINARY WORK LIMIT [libFuzzer options and input folders...]
# LIMIT is a libFuzzer bound (-max_total_time=25 or -runs=10000000). WORK is emptied first;
# new inputs go to WORK/corpus and any input that finds a fault to WORK/ (crash-*, leak-*,
# timeout-*, oom-*), never into the tree: a fault's input is copied into the target's
# regressions/ folder by hand, with the fix.
set -euo pipefail
binary=$1 work=$2 limit=$3
shift 3
rm -rf "$work"
mkdir -p "$work/corpus"
# The first input folder is the one libFuzzer adds to (and reduces): ours, never the seeds.
exec "$binary" "$limit" -artifact_prefix="$work/" "$work/corpus" "$@"
