#!/usr/bin/env bash
# The C++ unit tests under AddressSanitizer + UndefinedBehaviorSanitizer, then every fuzz target
# for a bounded time (KORVANE_FUZZ_SECONDS, 25 s by default), in a Clang build of its own
# (build-asan/). The window, Wine and whole-program tests are not here: they run the real
# program in scripts/test.sh. Any sanitizer finding or fuzzer finding fails the run.
#   scripts/test-sanitizers.sh          both stages
#   scripts/test-sanitizers.sh build    the build alone (make test runs it beside other stages)
#   scripts/test-sanitizers.sh unit     the unit tests only
#   scripts/test-sanitizers.sh fuzz     the fuzz targets only
#   scripts/test-sanitizers.sh fuzzers  the fuzz targets' build alone (bench/fuzz.sh)
#   scripts/test-sanitizers.sh threads  the tests that use threads under ThreadSanitizer, in
#                                       build-tsan/ (`make check-threads`; not part of `make test`)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/sanitizers/env.sh
stage=${1:-all}
dir=${ASAN_BUILD_DIR:-build-asan}
jobs=${JOBS:-$(nproc)}

unit_tests=(korvane_base_test korvane_log_test korvane_net_test korvane_mime_test korvane_url_test korvane_program_test korvane_server_test
  korvane_assets_test korvane_shell_tests korvane_shell_gtk_tests korvane_app_tests korvane_workdir_test korvane_print_core_tests
  korvane_print_sim_tests label-printer-sim korvane_print_zpl_tests label-print-service)
fuzzers=(url_path_fuzzer request_fuzzer range_fuzzer host_check_fuzzer print_job_fuzzer zpl_job_fuzzer)

if [ "$stage" = threads ]; then
  dir=${TSAN_BUILD_DIR:-build-tsan}
  threaded=(korvane_net_test korvane_server_test korvane_shell_tests korvane_app_tests korvane_print_sim_tests)
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DKORVANE_SANITIZE=thread -DKORVANE_WERROR=OFF >/dev/null
  cmake --build "$dir" -j "$jobs" --target "${threaded[@]}" -- --no-print-directory
  echo "== Threaded tests under ThreadSanitizer ($dir)"
  for test in "${threaded[@]}"; do "$dir/bin/$test"; done
  exit 0
fi

# Unoptimised: Clang compiles the instrumented code in about half the time, and the tests and the
# short fuzzing runs here need no speed (bench/fuzz.sh keeps an optimised build for long runs).
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DKORVANE_SANITIZE=address,undefined -DKORVANE_SANITIZE_OPT="${KORVANE_SANITIZE_OPT--O0}" -DKORVANE_WERROR=OFF \
  -DKORVANE_FUZZ=ON -DKORVANE_FUZZ_SECONDS="${KORVANE_FUZZ_SECONDS:-25}" >/dev/null
case "$stage" in
  unit) targets=("${unit_tests[@]}") ;;
  fuzz | fuzzers) targets=("${fuzzers[@]}") ;;
  *) targets=("${unit_tests[@]}" "${fuzzers[@]}") ;;
esac
cmake --build "$dir" -j "$jobs" --target "${targets[@]}" -- --no-print-directory
case "$stage" in build | fuzzers) exit 0 ;; esac

if [ "$stage" != fuzz ]; then
  echo "== C++ unit tests under ASan+UBSan ($dir)"
  # Every unit test runs here. The page-script tests run JavaScriptCore in the process: they leave
  # out UBSan's vptr check in their own code (host/shell's CMakeLists says why), and its memory
  # kept for the process's life is listed in lsan.supp.
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE fuzz \
    -E "^(window\.|Process\.|korvane_process_test_NOT_BUILT)"
fi
if [ "$stage" != unit ]; then
  echo "== Fuzz targets: seeds and regression inputs, then ${KORVANE_FUZZ_SECONDS:-25} s each"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -L fuzz
fi
