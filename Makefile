# Thin wrapper over CMake. `make run` and `make test` each install what is missing first.
BUILD      ?= build
BUILD_SAN  ?= build-asan
TOOLCHAIN  := $(CURDIR)/cmake/i686-linux-gnu.cmake
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
SAMPLE     := samples/sample.png

.PHONY: setup build run test test-native test-asan clean

setup:
	@bash scripts/setup.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/plughost open $(SAMPLE) --json -o $(BUILD)/sample.pam
	@echo "picture written to $(BUILD)/sample.pam"

test-native: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test: test-native

clean:
	rm -rf $(BUILD) $(BUILD_SAN)
