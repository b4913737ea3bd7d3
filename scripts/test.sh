#!/usr/bin/env bash
# Runs every test suite against the build that `make build` left in build/.
# One suite alone: see the README ("Running one test suite").
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== C++ tests (ctest)"
ctest --test-dir build --output-on-failure -j "$(nproc)"

echo "== Front-end unit tests (vitest)"
(cd web && npx vitest run)

echo "== Browser and end-to-end tests (playwright-core + Chromium)"
(cd e2e && node --test --test-concurrency=1)
