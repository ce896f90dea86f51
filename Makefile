# Entry points: `make run`, `make test`, `make bench`. Each installs what is missing first.
BUILD     ?= build
SAN_BUILD ?= build-san
WIN_BUILD ?= build-win32
JOBS      ?= $(shell nproc)
ARGS      ?=

PACKAGES := cmake make g++ libcurl4-openssl-dev libssl-dev zlib1g-dev libgtest-dev \
            python3 openssl curl g++-mingw-w64-x86-64-posix python3-prettytable
MINGW_CXX := x86_64-w64-mingw32-g++-posix

.PHONY: deps build run test test-release test-sanitized test-win32 bench clean

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/fxtally $(ARGS)

test: test-release test-sanitized test-win32

test-release: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitized: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DFXTALLY_SANITIZE=ON >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# The Windows console backend cannot run here; compiling and linking it on every run keeps it honest.
test-win32: deps
	mkdir -p $(WIN_BUILD)
	$(MINGW_CXX) -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -static -Isrc \
	  src/console/console_win32.cpp src/console/utf16_encoder.cpp src/console/utf8.cpp \
	  src/fxtally/failure_line.cpp tests/console/win32_console_check.cpp -lshell32 -o $(WIN_BUILD)/console_check.exe
	@echo "built $(WIN_BUILD)/console_check.exe"

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$(basename $$b)"; $$b || exit 1; done

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(WIN_BUILD)
