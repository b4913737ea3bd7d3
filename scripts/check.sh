#!/usr/bin/env bash
# The edit-test loop: the C++ unit tests and the front end's unit tests against the build in
# build/, without the window tests, Wine, the browser or the package (`make test` runs those).
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== C++ unit tests (ctest, without the window tests)"
ctest --test-dir build --output-on-failure -j "$(nproc)" -LE window

echo "== Front-end unit tests (vitest)"
(cd web && npx vitest run)
