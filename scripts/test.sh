#!/usr/bin/env bash
# Runs every test suite against the build that `make build` left in build/.
# One suite alone: see the README ("Running one test suite").
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== C++ tests (ctest)"
# One retry absorbs a window test that misses a start-up deadline on a loaded 2-core machine;
# a test that fails twice in a row fails the run.
ctest --test-dir build --output-on-failure -j "$(nproc)" --repeat until-pass:2

echo "== Front-end unit tests (vitest)"
(cd web && npx vitest run)

echo "== Browser and end-to-end tests (playwright-core + Chromium)"
(cd e2e && node --test --test-concurrency=1)
