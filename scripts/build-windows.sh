#!/usr/bin/env bash
# Cross-builds the Windows edition into build-windows/ (the program, its WebView2 loader DLL and
# the installer). Expects the front end built (make web).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps-windows.sh
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-windows -j "${JOBS:-$(nproc)}" -- --no-print-directory
