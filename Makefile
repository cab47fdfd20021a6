# Thin wrapper over CMake. `make run` and `make test` each install what is missing first.
BUILD      ?= build
BUILD_SAN  ?= build-asan
TOOLCHAIN  := $(CURDIR)/cmake/i686-linux-gnu.cmake
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
SAMPLE     := samples/sample.png
# The Windows plug-in DLL, cross-built with mingw-w64 (plug-in in $(BUILD_WIN32)/bin/).
BUILD_WIN32     ?= build-win32
TOOLCHAIN_WIN32 := $(CURDIR)/cmake/i686-w64-mingw32.cmake
# The DLL checker needs Debian's own python3, the one that can import python3-pefile.
SYSTEM_PYTHON   := /usr/bin/python3

.PHONY: setup build run test test-native test-asan clean setup-win32 win32 test-win32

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

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer (32-bit too).
test-asan: setup
	cmake -S . -B $(BUILD_SAN) -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN) -DCMAKE_BUILD_TYPE=Debug -DPNG_SANITIZE=ON
	cmake --build $(BUILD_SAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(BUILD_SAN) --output-on-failure -j $(JOBS)

test: test-native test-asan

setup-win32:
	@bash scripts/setup.sh win32

$(BUILD_WIN32)/CMakeCache.txt:
	cmake -S . -B $(BUILD_WIN32) -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN_WIN32) -DCMAKE_BUILD_TYPE=RelWithDebInfo

win32: setup-win32 $(BUILD_WIN32)/CMakeCache.txt
	cmake --build $(BUILD_WIN32) -j $(JOBS)

# Exit status 77 from the checker means it could not run here (no mingw or no pefile): not a pass.
test-win32: win32
	$(SYSTEM_PYTHON) tests/win32/check_dll.py $(BUILD_WIN32)/bin/pngformat.dll

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_WIN32)
