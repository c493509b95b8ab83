# Kovora: `make run` sets up, builds and starts the program; `make test` sets up, builds and
# runs every test.
BUILD ?= build
JOBS ?= 2

.PHONY: setup build run test bench clean

setup:
	./scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

run: build
	./scripts/run.sh $(BUILD)

test: build
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) -j$(JOBS) --timeout 300 --output-on-failure

bench: build
	for b in $(BUILD)/bench/*/*bench*; do [ -f "$$b" ] && [ -x "$$b" ] && QT_QPA_PLATFORM=offscreen "$$b"; done

clean:
	rm -rf $(BUILD)
