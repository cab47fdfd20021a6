# Thin wrapper over CMake. `make run` and `make test` each install what is missing first.
# Quiet unless asked: each configure and build keeps its output in a log beside it and shows it only
# when it fails; each test suite shows only its failures and ends in one verdict line, and `make test`
# ends with every suite's verdict and one for the whole. V=1 shows everything, as it comes.
V          ?= 0
Q          := $(if $(filter-out 0,$(V)),,@)
QUIETLY     = V=$(V) bash scripts/quietly.sh
VERDICTS   ?= $(BUILD)/verdicts
SUITE       = python3 testing/harness/suite.py run --verdicts $(VERDICTS) $(if $(filter-out 0,$(V)),--verbose)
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
# The Python test library (testing/harness) for every script run from here; CTest sets the same for
# its own tests.
export PYTHONPATH := $(CURDIR)/testing
# The speed benchmark's Release tree; BENCH_QUICK=1 runs it on small images.
BUILD_BENCH     ?= build-bench
BENCH_FLAGS     := $(if $(filter-out 0,$(BENCH_QUICK)),--quick)
BENCH_CORPUS    := $(BUILD_BENCH)/corpus$(if $(BENCH_FLAGS),-quick)

# The libFuzzer targets, built with clang (and ASan, UBSan) into $(BUILD_FUZZ)/; `make fuzz` runs each
# for FUZZ_SECONDS, `make fuzz-long` runs them side by side in the background for FUZZ_LONG_SECONDS.
BUILD_FUZZ        ?= build-fuzz
FUZZ_SECONDS      ?= 60
FUZZ_LONG_SECONDS ?= 3600
FUZZ_CC           ?= clang-14
FUZZ_CXX          ?= clang++-14
FUZZ_FLAGS        := -m32 -fsanitize=fuzzer-no-link
# ASan as a shared runtime: the project's shared libraries link with --no-undefined, which clang's
# static runtime cannot satisfy; the programs find the runtime through their run path.
FUZZ_RUNTIME_DIR   = $(shell $(FUZZ_CXX) -print-runtime-dir)
FUZZ_LINK_FLAGS    = -m32 -shared-libasan -Wl,-rpath,$(FUZZ_RUNTIME_DIR)
# Line coverage of the plug-in's code by the tests and by the fuzz corpus, built with gcc --coverage.
BUILD_COV         ?= build-coverage
COV_FLAGS         := -m32 --coverage

.PHONY: setup build run test test-native test-asan clean setup-win32 win32 test-win32 setup-wine test-wine \
        install uninstall dist setup-bench bench \
        setup-fuzz fuzz-build fuzz fuzz-long setup-coverage coverage

# Set-up is quiet too: apt-get's and dpkg's output goes to a log beside the build's.
SETUP = SETUP_LOG=$(CURDIR)/$(BUILD)/setup.log bash scripts/setup.sh

setup:
	@$(SETUP)

$(BUILD)/CMakeCache.txt:
	@echo "configuring $(BUILD)/ (the first time only; log in $(BUILD)/configure.log)"
	$(Q)$(QUIETLY) "configure $(BUILD)" $(BUILD)/configure.log \
	  cmake -S . -B $(BUILD) -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: setup $(BUILD)/CMakeCache.txt
	@echo "building $(BUILD)/ (log in $(BUILD)/build.log)"
	$(Q)$(QUIETLY) "build $(BUILD)" $(BUILD)/build.log cmake --build $(BUILD) -j $(JOBS)

# `make install` puts plughost in $(DESTDIR)$(PREFIX)/bin, the plug-in with its host libraries in
# lib/plughost, the manual page and the bash completion under share/, through CMake's install rules;
# `make uninstall` removes exactly the files the last install put (the list it keeps in
# $(BUILD)/installed.txt), and the folder lib/plughost once it is empty.
PREFIX  ?= /usr/local
DESTDIR ?=
install: build
	$(Q)DESTDIR="$(DESTDIR)" $(QUIETLY) "install" $(BUILD)/install.log \
	  cmake --install $(BUILD) --prefix "$(PREFIX)" --strip
	$(Q)sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt > $(BUILD)/installed.txt
	@echo "installed in $(DESTDIR)$(PREFIX) (the files are listed in $(BUILD)/installed.txt)"

uninstall:
	$(Q)bash scripts/uninstall.sh $(BUILD)/installed.txt

run: build
	$(Q)$(BUILD)/bin/plughost open $(SAMPLE) --json -o $(BUILD)/sample.pam
	@echo "picture written to $(BUILD)/sample.pam"

test-native: build
	$(Q)$(SUITE) --kind ctest --log $(BUILD)/test-native.log native -- \
	  ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer (32-bit too).
test-asan: setup
	@echo "building $(BUILD_SAN)/ with the sanitizers (log in $(BUILD_SAN)/build.log)"
	$(Q)$(QUIETLY) "configure $(BUILD_SAN)" $(BUILD_SAN)/configure.log \
	  cmake -S . -B $(BUILD_SAN) -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN) -DCMAKE_BUILD_TYPE=Debug -DPNG_SANITIZE=ON
	$(Q)$(QUIETLY) "build $(BUILD_SAN)" $(BUILD_SAN)/build.log cmake --build $(BUILD_SAN) -j $(JOBS)
	$(Q)ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(SUITE) --kind ctest --log $(BUILD_SAN)/test-asan.log asan -- \
	  ctest --test-dir $(BUILD_SAN) --output-on-failure -j $(JOBS)

# Every suite, each to its verdict even when an earlier one failed, then one line per suite and one
# for the whole; the status is non-zero when any suite failed, could not run or could not be built.
TEST_SUITES := native asan win32 wine
test:
	$(Q)rm -f $(addprefix $(VERDICTS)/,$(addsuffix .json,$(TEST_SUITES)))
	$(Q)status=0; for suite in $(TEST_SUITES); do \
	  $(MAKE) --no-print-directory -j1 test-$$suite || status=1; \
	done; \
	echo; echo "verdicts:"; \
	python3 testing/harness/suite.py summary --verdicts $(VERDICTS) $(TEST_SUITES) || status=1; \
	exit $$status

setup-win32:
	@SETUP_LOG=$(CURDIR)/$(BUILD_WIN32)/setup.log bash scripts/setup.sh win32

$(BUILD_WIN32)/CMakeCache.txt:
	@echo "configuring $(BUILD_WIN32)/ (the first time only; log in $(BUILD_WIN32)/configure.log)"
	$(Q)$(QUIETLY) "configure $(BUILD_WIN32)" $(BUILD_WIN32)/configure.log \
	  cmake -S . -B $(BUILD_WIN32) -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN_WIN32) -DCMAKE_BUILD_TYPE=RelWithDebInfo

win32: setup-win32 $(BUILD_WIN32)/CMakeCache.txt
	@echo "building $(BUILD_WIN32)/ (log in $(BUILD_WIN32)/build.log)"
	$(Q)$(QUIETLY) "build $(BUILD_WIN32)" $(BUILD_WIN32)/build.log cmake --build $(BUILD_WIN32) -j $(JOBS)

# Exit status 77 from the checker means it could not run here (no mingw or no pefile): not a pass.
test-win32: win32
	$(Q)$(SUITE) --kind tally --log $(BUILD_WIN32)/test-win32.log win32 -- \
	  $(SYSTEM_PYTHON) tests/win32/check_dll.py $(BUILD_WIN32)/bin/pngformat.dll

setup-wine:
	@SETUP_LOG=$(CURDIR)/$(BUILD_WIN32)/setup-wine.log bash scripts/setup.sh wine

# The Windows product as one zip: pngformat.dll for the host's plug-ins folder, plughost.exe with
# PLUGIN.dll, the licences and a text saying where each file goes.
# The zip is named after the plug-in's version, as its resource script's version block gives it.
DIST_NAME = tessary-png-$(shell sed -n 's/.*VALUE "FileVersion", "\([^"]*\)".*/\1/p' resources/pngformat.rc)-win32
dist: win32
	$(Q)$(SYSTEM_PYTHON) scripts/make_dist.py --windows $(BUILD_WIN32)/bin --out $(BUILD_WIN32)/dist > /dev/null
	@echo "the Windows zip: $(BUILD_WIN32)/dist/$(DIST_NAME).zip"

# plughost.exe with PLUGIN.dll and pngformat.dll under Wine: open and save parity with the Linux build
# on the generated corpus (headless), then the dialogs for real under Xvfb, with screenshots in
# $(BUILD_WIN32)/artifacts/. Exit status 77 means Wine cannot run here: not a pass.
test-wine: build win32 setup-wine dist
	$(Q)$(SUITE) --kind tally --log $(BUILD_WIN32)/test-wine.log wine -- \
	  $(SYSTEM_PYTHON) tests/wine/run_wine_tests.py --linux $(BUILD)/bin --windows $(BUILD_WIN32)/bin \
	  --corpus $(BUILD)/tests/corpus/generated --artifacts $(BUILD_WIN32)/artifacts \
	  --dist $(BUILD_WIN32)/dist/$(DIST_NAME).zip

setup-bench:
	@SETUP_LOG=$(CURDIR)/$(BUILD_BENCH)/setup.log bash scripts/setup.sh bench

$(BUILD_BENCH)/CMakeCache.txt:
	cmake -S . -B $(BUILD_BENCH) -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN) -DCMAKE_BUILD_TYPE=Release \
	  "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DPNG_BENCH=ON -DPNG_TESTS=OFF

# The corpus is generated once per plan and kept in the build tree, beside the real pictures that
# Debian packages ship (fetched once, not installed); the report goes to stdout.
bench: setup-bench $(BUILD_BENCH)/CMakeCache.txt
	cmake --build $(BUILD_BENCH) -j $(JOBS) --target bench_tools plughost
	$(BUILD_BENCH)/bin/bench_corpus $(BENCH_CORPUS) $(BENCH_FLAGS)
	bash bench/fetch_real_pictures.sh $(BUILD_BENCH)/debs $(BENCH_CORPUS)/real
	$(BUILD_BENCH)/bin/png_bench --plugin $(BUILD_BENCH)/bin/pngformat.so --corpus $(BENCH_CORPUS) \
	  --out $(BUILD_BENCH)/bench-out --ref64 $(BUILD_BENCH)/bin/png_bench_ref64 $(BENCH_FLAGS)
	bash bench/tool_benches.sh $(BUILD_BENCH) $(BENCH_CORPUS) $(BENCH_FLAGS)

setup-fuzz:
	@SETUP_LOG=$(CURDIR)/$(BUILD_FUZZ)/setup.log bash scripts/setup.sh fuzz

$(BUILD_FUZZ)/CMakeCache.txt:
	CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(BUILD_FUZZ) -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPNG_FUZZ=ON -DPNG_SANITIZE=ON -DPNG_TESTS=OFF \
	  "-DCMAKE_C_FLAGS=$(FUZZ_FLAGS)" "-DCMAKE_CXX_FLAGS=$(FUZZ_FLAGS)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=$(FUZZ_LINK_FLAGS)" "-DCMAKE_SHARED_LINKER_FLAGS=$(FUZZ_LINK_FLAGS)" \
	  "-DCMAKE_MODULE_LINKER_FLAGS=$(FUZZ_LINK_FLAGS)"

# Only the fuzz binaries and what they link: nothing else is needed here.
fuzz-build: setup-fuzz $(BUILD_FUZZ)/CMakeCache.txt
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzz_open fuzz_roundtrip fuzz_inflate

fuzz: fuzz-build
	bash fuzz/run_fuzz.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

fuzz-long: fuzz-build
	bash fuzz/run_fuzz.sh --background $(BUILD_FUZZ) $(FUZZ_LONG_SECONDS)

setup-coverage:
	@SETUP_LOG=$(CURDIR)/$(BUILD_COV)/setup.log bash scripts/setup.sh coverage

coverage: setup-coverage
	cmake -S . -B $(BUILD_COV) -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN) -DCMAKE_BUILD_TYPE=Debug \
	  "-DCMAKE_C_FLAGS=$(COV_FLAGS)" "-DCMAKE_CXX_FLAGS=$(COV_FLAGS)"
	cmake --build $(BUILD_COV) -j $(JOBS)
	bash fuzz/coverage.sh $(BUILD_COV) $(BUILD_FUZZ)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_WIN32) $(BUILD_BENCH) $(BUILD_FUZZ) $(BUILD_COV)
