#!/usr/bin/env bash
# The house's style checks, each failing on the first finding: C and C++ formatted with
# .clang-format, ESLint over web/, e2e/ and bench/, and the Python of the window-test harness and
# the scripts beside it formatted by black and linted by flake8 (pyproject.toml, .flake8). (Compiler warnings fail the build itself:
# -Werror.) `make lint` runs this alone; `make test` runs it first.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== clang-format (fix with: git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i)"
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror

echo "== ESLint (fix the layout with: cd web && npm run lint -- --fix)"
(cd web && npm run --silent lint)

echo "== black and flake8 (fix the layout with: git ls-files '*.py' | xargs black)"
git ls-files -z '*.py' | xargs -0 black --check --quiet
git ls-files -z '*.py' | xargs -0 flake8
