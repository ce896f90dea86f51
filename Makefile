# Entry points: `make run`, `make test`, `make bench`. Each installs what is missing first.
BUILD      ?= build
TEST_BUILD ?= build-test
SAN_BUILD  ?= build-san
WIN_BUILD  ?= build-win32
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
ARGS       ?=
# Extra arguments for every CMake configuration, e.g. CMAKE_ARGS=-DCMAKE_PREFIX_PATH=/opt/deps
CMAKE_ARGS ?=
# `make fuzz`: seconds per target, targets (default all), extra libFuzzer flags.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
FUZZ_FLAGS   ?=

# What building and running the program needs, and what the tests and benchmarks add.
RUN_PACKAGES  := cmake make g++ libcurl4-openssl-dev libssl-dev zlib1g-dev
# The fuzz targets: clang with its libFuzzer runtime, and a second JSON parser to compare with.
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev nlohmann-json3-dev
TEST_PACKAGES := $(RUN_PACKAGES) libgtest-dev python3 openssl curl python3-prettytable \
                 g++-mingw-w64-x86-64-posix $(FUZZ_PACKAGES)
MINGW_CXX := x86_64-w64-mingw32-g++-posix
FUZZ_CXX  := clang++-14

# Installs the packages named in $(1) that are missing.
define install_missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

# The nested make of the CMake build says nothing about directories.
QUIET_BUILD := -- --no-print-directory

.PHONY: deps test-deps build run test test-release test-sanitized test-win32 test-fuzz fuzz-build \
        fuzz bench install clean

deps:
	$(call install_missing,$(RUN_PACKAGES))

test-deps:
	$(call install_missing,$(TEST_PACKAGES))

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target fxtally $(QUIET_BUILD)

run: build
	@./$(BUILD)/fxtally $(ARGS)

test: test-release test-sanitized test-win32 test-fuzz

test-release: test-deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Release -DFXTALLY_WARNINGS_AS_ERRORS=ON $(CMAKE_ARGS) >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS) $(QUIET_BUILD)
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS)

test-sanitized: test-deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DFXTALLY_SANITIZE=ON -DFXTALLY_WARNINGS_AS_ERRORS=ON \
	  $(CMAKE_ARGS) >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS) $(QUIET_BUILD)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# The Windows console backend cannot run here; compiling and linking it on every run keeps it honest.
test-win32: test-deps
	mkdir -p $(WIN_BUILD)
	$(MINGW_CXX) -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -static -Isrc \
	  src/console/console_win32.cpp src/console/utf16_encoder.cpp src/text/utf8.cpp \
	  src/fxtally/failure_line.cpp tests/console/win32_console_check.cpp -lshell32 -o $(WIN_BUILD)/console_check.exe
	@echo "built $(WIN_BUILD)/console_check.exe"

# The fuzz targets: clang, ASan and UBSan on everything, a build folder of their own.
fuzz-build: test-deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
	  -DFXTALLY_FUZZ=ON -DBUILD_TESTING=OFF $(CMAKE_ARGS) >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets $(QUIET_BUILD)

# Every committed corpus, each input run once: a found fault stays fixed.
test-fuzz: fuzz-build
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS)

# Each target for FUZZ_SECONDS, one after another; prints executions, coverage and crashes.
fuzz: fuzz-build
	FUZZ_FLAGS='$(FUZZ_FLAGS)' sh fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

bench: test-deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS) >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS) $(QUIET_BUILD)
	@for b in $(TEST_BUILD)/bench/bench_*; do echo "== $$(basename $$b)"; $$b || exit 1; done

# PREFIX=/usr/local by default; DESTDIR is honoured for staging.
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(SAN_BUILD) $(WIN_BUILD) $(FUZZ_BUILD)
