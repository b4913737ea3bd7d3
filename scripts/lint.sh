#!/usr/bin/env bash
# The house's style checks, each failing on the first finding: C and C++ formatted with
# .clang-format, and ESLint over web/, e2e/ and bench/. (Compiler warnings fail the build itself:
# -Werror.) `make lint` runs this alone; `make test` runs it first.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== clang-format (fix with: git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i)"
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror

echo "== ESLint (fix the layout with: cd web && npm run lint -- --fix)"
(cd web && npm run --silent lint)
