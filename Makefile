# make run   — install what is missing, build, start the program (and the printer simulator when port 888 is free)
# make test  — install what is missing, build (Linux and Windows), run every test suite
# make build — build only; the program lands at build/bin/korvane-print
# make package — build the Debian package build/korvane-print_<version>_<arch>.deb
# make check-threads — the tests that use threads, built and run under ThreadSanitizer (build-tsan/)
# make windows — cross-build the Windows edition and its installer into build-windows/
# make lint  — the style checks alone (clang-format, ESLint); part of make test
# make check — the fast inner loop: build, then the C++ unit tests and Vitest (no window, Wine, browser or package tests)
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps deps-windows web build package run test clean windows lint check check-threads

all: build

deps:
	@bash scripts/deps.sh

web: deps
	@bash scripts/build-web.sh

build: web
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) -- --no-print-directory

package: build
	@cmake --build $(BUILD_DIR) --target package -- --no-print-directory

run: build
	@bash scripts/run.sh

# The test run reports the time its builds took too (scripts/test.sh prints the time by stage).
# The Windows cross-build is part of the run: it goes on beside the Linux stages (scripts/test.sh).
test: export KORVANE_TEST_STARTED := $(shell date +%s)
test: build deps-windows
	@bash scripts/test.sh

check-threads: deps
	@JOBS=$(JOBS) bash scripts/test-sanitizers.sh threads

lint: deps
	@bash scripts/lint.sh

check: build
	@bash scripts/check.sh

windows: web
	@JOBS=$(JOBS) bash scripts/build-windows.sh

deps-windows:
	@bash scripts/deps-windows.sh

clean:
	rm -rf $(BUILD_DIR) build-windows build-asan build-fuzz build-tsan web/dist
