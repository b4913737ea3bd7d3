#!/usr/bin/env bash
# Runs the fuzz targets for as long as asked, one after another, single process, at low priority,
# in an optimised sanitizer build of their own (build-fuzz/, built first when out of date; the
# test suite's build-asan/ is unoptimised), and prints for each:
# executions, executions per second, coverage (edges and features), corpus size and findings.
#   bench/fuzz.sh [LIMIT] [TARGET...]
# LIMIT: seconds ("600") or executions ("10M", "500k"); default 60 s. TARGET: the targets to
# run, default all (see build-fuzz/fuzz/targets.tsv). Inputs that find a fault land in
# build-fuzz/fuzz/<target>.bench/ with libFuzzer's report in <target>.bench.log; keep each one
# as a regression input beside the target's corpus, with the fix.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/sanitizers/env.sh
dir=${FUZZ_BUILD_DIR:-build-fuzz}
build_log=$(mktemp)
if ! ASAN_BUILD_DIR=$dir KORVANE_SANITIZE_OPT="" bash scripts/test-sanitizers.sh fuzzers >"$build_log" 2>&1; then
  cat "$build_log"
  exit 1
fi
rm -f "$build_log"
list=$dir/fuzz/targets.tsv

limit=${1:-60}
shift || true
case "$limit" in
  *M) bound="-runs=$((${limit%M} * 1000000))" ;;
  *k) bound="-runs=$((${limit%k} * 1000))" ;;
  *) bound="-max_total_time=$limit" ;;
esac

printf '%-20s %12s %9s %10s %8s %8s %9s %s\n' target executions exec/s seconds edges features corpus findings
status=0
while IFS=$'\t' read -r name binary args; do
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  work=$dir/fuzz/$name.bench
  log=$work.log
  start=$(date +%s)
  # shellcheck disable=SC2086  # the options and folders are space-separated on purpose
  # libFuzzer's time-out counts wall time, and at the lowest priority beside a build an input
  # can wait that long for the processor: here only a hang of minutes counts as one.
  if nice -n 19 scripts/fuzz-target.sh "$binary" "$work" "$bound" $args -timeout=300 >"$log" 2>&1; then
    findings=0
  else
    status=1
    findings=$(find "$work" -maxdepth 1 -type f -name '*-*' | wc -l)
  fi
  seconds=$(($(date +%s) - start))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  edges=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  printf '%-20s %12s %9s %10s %8s %8s %9s %s\n' "$name" "${runs:-?}" "${speed:-?}" "$seconds" "${edges:-?}" \
    "${features:-?}" "${corpus:-?}" "$findings${findings:+ }$( ((findings)) && echo "(see $log)")"
done <"$list"
exit $status
