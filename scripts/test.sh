#!/usr/bin/env bash
# Runs every test suite against the build that `make build` left in build/.
# One suite alone: see the README's "Tests" ("One suite alone").
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh

# Each stage says how long it took, and the end sums them up: the suite has a time budget.
timings=()
if [ -n "${KORVANE_TEST_STARTED:-}" ]; then  # set by `make test`: its builds ran before this script
  built=$(($(date +%s) - KORVANE_TEST_STARTED))
  timings+=("$(printf '%5d s  %s' "$built" "Set-up and the Linux build (make build)")")
  SECONDS=$built
fi
stage_start=$SECONDS
stage() {
  [ -z "${stage_name:-}" ] || timings+=("$(printf '%5d s  %s' $((SECONDS - stage_start)) "$stage_name")")
  stage_name=$1
  stage_start=$SECONDS
  echo "== $1"
}
# Printed on failure too: a stage cut short shows how far it got.
report() {
  [ -z "${background:-}" ] || kill -TERM -- "-$background" 2>/dev/null || true
  stage "Time by stage"
  printf '%s\n' "${timings[@]}" "$(printf '%5d s  in all' $SECONDS)"
}
trap report EXIT

# The print-service tests listen on 127.0.0.1:888, a privileged port.
unprivileged_from=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)
if [ "$(id -u)" != 0 ] && [ "$unprivileged_from" -gt 888 ]; then
  echo "The tests bind port 888: run them as root (sudo make test)." >&2
  exit 1
fi

stage "Style (clang-format, ESLint)"
bash scripts/lint.sh

# The Windows cross-build and then the sanitizer build need neither ports nor a display: one after
# the other, at the lowest priority and in a process group of their own, they run beside the Linux
# stages, whose window and browser tests mostly wait and leave a core idle. The Windows stage waits
# for the first, the sanitizer tests for the second. Debian packages the Windows side lacks are
# installed first, so that apt never runs beside the package stage's own.
bash scripts/deps-windows.sh
windows_log=$(mktemp) windows_status=$(mktemp) asan_log=$(mktemp)
setsid bash -c '
  if nice -n 19 bash scripts/build-windows.sh >"$1" 2>&1; then echo 0 >"$2"; else echo 1 >"$2"; fi
  exec nice -n 19 bash scripts/test-sanitizers.sh build >"$3" 2>&1' background-builds \
  "$windows_log" "$windows_status" "$asan_log" &
background=$!

stage "C++ tests (ctest)"
ctest --test-dir build --output-on-failure -j "$(nproc)"

stage "Front-end unit tests (vitest)"
(cd web && npx vitest run)

stage "Browser and end-to-end tests (playwright-core + Chromium)"
# The whole run holds the ports lock, as the window tests and benchmarks do.
(cd e2e && npm test --silent)

stage "Debian package (build, lintian, install with apt, run, purge)"
bash scripts/test-package.sh

stage "Windows cross-build, what was left of it (build-windows/; began after the style checks)"
while [ ! -s "$windows_status" ] && kill -0 "$background" 2>/dev/null; do sleep 1; done
if [ "$(cat "$windows_status")" != 0 ]; then
  cat "$windows_log"
  echo "The Windows cross-build failed." >&2
  exit 1
fi
tail -n 3 "$windows_log"

stage "Windows edition (unit tests, the program and its installer under Wine)"
# ctest's own fixture makes the Wine prefixes once: build-windows/wineprefix for the window tests,
# a copy in build-windows/wineprefix-units for the unit tests that run beside them.
ctest --test-dir build-windows --output-on-failure -j "$(nproc)"

stage "Sanitizer build, what was left of it (Clang, build-asan/; began after the Windows cross-build)"
if ! wait "$background"; then
  cat "$asan_log"
  echo "The sanitizer build failed." >&2
  exit 1
fi
background=""
tail -n 3 "$asan_log"
rm -f "$windows_log" "$windows_status" "$asan_log"

stage "C++ unit tests under ASan+UBSan, then every fuzz target for 25 s (build-asan/)"
bash scripts/test-sanitizers.sh
