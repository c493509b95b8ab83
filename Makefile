# Kovora: `make run` sets up, builds and starts the program; `make test` sets up, builds and
# runs every test.
BUILD ?= build
JOBS ?= 2
# CI builds with warnings as errors.
ifeq ($(CI),true)
CMAKE_FLAGS += -DKOVORA_WERROR=ON
endif

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
# What `make run` and the packages need: the till and the server, nothing of the tests.
PROGRAMS = kovora kovora-server

.PHONY: setup program build run test property bench package package-check check check-format check-cycles clean

setup:
	./scripts/setup.sh

# The programs only (tests and benchmarks are configured out, and not built).
program: setup
	$(CONFIGURE) -DKOVORA_BUILD_TESTS=OFF -DKOVORA_BUILD_BENCHMARKS=OFF
	cmake --build $(BUILD) -j$(JOBS) --target $(PROGRAMS)

# Everything: programs, tests and benchmarks.
build: setup
	$(CONFIGURE) -DKOVORA_BUILD_TESTS=ON -DKOVORA_BUILD_BENCHMARKS=ON
	cmake --build $(BUILD) -j$(JOBS)

run: program
	./scripts/run.sh $(BUILD)

# The Debian packages kovora and kovora-server (with their -dbgsym packages) in $(BUILD)/packages.
package: program
	rm -rf $(BUILD)/packages
	cd $(BUILD) && cpack -G DEB -B packages

# Builds the packages and tries them: unpacked into a throw-away root, the installed programs run,
# their files listed, lintian.
package-check: package
	./scripts/package-check.sh $(BUILD)/packages

test: build
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) -j$(JOBS) --timeout 300 --output-on-failure

# The long generated run of the till: PROPERTY_RUNS sequences of at least 30 steps, a new seed
# each time (a failure prints its seed and its shrunk steps; RC_PARAMS="seed=N" repeats it).
PROPERTY_RUNS ?= 500
property: build
	QT_QPA_PLATFORM=offscreen RC_PARAMS="max_success=$(PROPERTY_RUNS) max_size=60 $(RC_PARAMS)" \
	  KOVORA_PROPERTY_MIN_STEPS=30 $(BUILD)/tests/property/property_tests

bench: build
	for b in $(BUILD)/bench/*/*bench*; do [ -f "$$b" ] && [ -x "$$b" ] && QT_QPA_PLATFORM=offscreen "$$b"; done

# The checks of the sources that need no build: formatting and include cycles.
check: check-format check-cycles

# Fails on any of the project's C++ files that clang-format would change.
check-format:
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

# Fails when units (a header with its source file) include each other in a cycle.
check-cycles:
	./scripts/check-cycles.py

clean:
	rm -rf $(BUILD)
