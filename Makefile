# Kovora: `make run` sets up, builds and starts the program; `make test` sets up, builds and
# runs every test.
BUILD ?= build
JOBS ?= 2
# CI builds with warnings as errors.
ifeq ($(CI),true)
CMAKE_FLAGS += -DKOVORA_WERROR=ON
endif

.PHONY: setup build run test property bench check-format clean

setup:
	./scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

run: build
	./scripts/run.sh $(BUILD)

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

# Fails on any of the project's C++ files that clang-format would change.
check-format:
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD)
