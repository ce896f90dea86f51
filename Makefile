# Entry points: `make run`, `make test`, `make bench`. Each installs what is missing first.
# The first build of a machine also builds the pinned OpenSSL and curl (a few minutes); they
# are cached outside the tree (tools/deps/build_deps.sh) and reused by every later build.
# The build configurations are the presets of CMakePresets.json; the folders below are theirs
# unless given otherwise.
BUILD          ?= build
TEST_BUILD     ?= build-test
SAN_BUILD      ?= build-san
WINDOWS_BUILD  ?= build-windows
WINDOWS_TESTS  ?= build-windows-test
FUZZ_BUILD     ?= build-fuzz
RELEASE_BUILD  ?= build-release
RELEASE_WINDOWS_BUILD ?= build-release-windows
RELEASE_AARCH64_BUILD ?= build-release-aarch64
# A second, independent build of fxtally.exe, which the release's signature is attached to.
RELEASE_WINDOWS_SECOND ?= build-release-windows-second
DIST           ?= dist
JOBS           ?= $(shell nproc)
ARGS           ?=
# Extra arguments for every CMake configuration, e.g. CMAKE_ARGS=-DFXTALLY_USE_SYSTEM_LIBS=ON
CMAKE_ARGS     ?=
# `make fuzz`: seconds per target, targets (default all), extra libFuzzer flags.
FUZZ_SECONDS   ?= 60
FUZZ_TARGETS   ?=
FUZZ_FLAGS     ?=

# What building and running the program needs (the pinned libraries come from Debian source
# packages), what the Windows build adds, and what the tests and benchmarks add.
RUN_PACKAGES     := cmake make g++ gcc perl dpkg-dev patch xz-utils zlib1g-dev
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
# The fuzz targets: clang with its libFuzzer runtime, and a second JSON parser to compare with.
FUZZ_PACKAGES    := clang-14 libclang-rt-14-dev nlohmann-json3-dev
# Debian roots (tools/root/): debootstrap makes them, the rest runs builds and tests inside.
ROOT_PACKAGES    := debootstrap iproute2 util-linux
# `make release` adds git (the version label and the archives' time), python3 (the archives)
# and the Debian 13 root that its programs are built in.
RELEASE_PACKAGES := $(RUN_PACKAGES) $(ROOT_PACKAGES) git python3
# Signing: gnupg for SHA256SUMS and the apt repository, apt-utils for its indexes, openssl to
# read a code-signing certificate; osslsigncode comes from backports (install_backport.sh).
RELEASE_PACKAGES += gnupg apt-utils openssl
RELEASE_BACKPORTS := osslsigncode
# The bill of materials' check: its validator, and npm to fetch the schema (any npm will do).
SBOM_PACKAGES    := python3-jsonschema $(if $(shell command -v npm),,npm)
TEST_PACKAGES    := $(RELEASE_PACKAGES) $(FUZZ_PACKAGES) $(SBOM_PACKAGES) libcurl4-openssl-dev \
                    libssl-dev libgtest-dev googletest openssl curl python3-prettytable \
                    gdb wine wine64 tmux mandoc binutils-mingw-w64-x86-64
# The Debian package's checks: lintian, Debian's copyright parser, and man-db for `man -w`.
TEST_PACKAGES    += lintian python3-debian man-db
# The pin tools' check signs and indexes an apt repository of its own; the release channels'
# checks read the winget manifests.
TEST_PACKAGES    += gnupg apt-utils python3-yaml
# GNU time reads a run's peak memory (tests/support/crowded_certificate.py).
TEST_PACKAGES    += time
# The aarch64 program and package run under emulation, in arm64 Debian roots.
TEST_PACKAGES    += qemu-user-static
# The static programs' checks: what a run opens (strace), and fxtally.exe's development build.
TEST_PACKAGES    += strace file $(WINDOWS_PACKAGES)
COV_BUILD        ?= build-cov
CLANG_FORMAT     := clang-format-14
CLANG_TIDY       := clang-tidy-14

# CTest over a build folder, failures shown whole. (`ctest --preset` reads the preset's own
# folder only, so the folders given here are named to ctest directly.) The checks that
# `make test` runs first, by themselves, are left out of the suites.
CTEST        := ctest --output-on-failure --test-dir
STYLE_LABELS := '^(format|lint)$$'

# The archives' time, and what the compilers stamp: the last commit's, unless given.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
# Release builds: CMAKE_ARGS stay out (the archives promise the pinned libraries), and the
# paths of this checkout and of the build folder $(1) are mapped away, so that every clone
# compiles the same bytes.
release_flags = "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=$(CURDIR)=. -ffile-prefix-map=$(abspath $(1))=build"
# Every release program is built in one pinned Debian 13 root, with that root's compilers,
# C libraries, mingw-w64 and CMake and its own build of the pinned OpenSSL and curl. Which root
# that is, third_party.py says, for the bill of materials reads that root's packages.
RELEASE_ROOT := $(shell sed -n 's/^RELEASE_ROOT = "\(.*\)"/\1/p' tools/release/third_party.py)
# Builds the targets $(3) there with the preset $(1) in the folder $(2), CMake given $(4) too.
release_root_build = SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) bash tools/release/build_in_root.sh \
  $(RELEASE_ROOT) $(1) $(2) $(JOBS) $(3) -- $(4) $(call release_flags,$(2))
# The Linux programs' tests are configured too, not built, so that test-release-roots builds
# the test-only run program in the same folder, on the same objects.
LINUX_RELEASE_TESTS := -DBUILD_TESTING=ON

# `make test` runs its stages one by one (tools/stage_times.py), each after those before it:
# a prerequisite named with `after` is an earlier stage's work, left out when run as a stage.
after = $(if $(FXTALLY_STAGED),,$(1))

# What signs and publishes a release; each is left out when empty, and `make release` says so.
# OPENPGP_KEY: an Ed25519 key of the caller's GnuPG home (GNUPGHOME), for SHA256SUMS and the apt
# repository. fxtally.exe: CODE_SIGNING_PKCS12 (with CODE_SIGNING_PASSWORD_FILE if it has a
# password) or CODE_SIGNING_CERT and CODE_SIGNING_KEY, and TIMESTAMP_URL if a time-stamping
# server is to be asked; or WINDOWS_SIGNATURE, a release's published signature to attach to
# this build (its chain checked against WINDOWS_SIGNATURE_CA, else the system's roots).
# RELEASE_URL: where the archives will be published, for the winget and Scoop manifests.
OPENPGP_KEY                ?=
CODE_SIGNING_PKCS12        ?=
CODE_SIGNING_PASSWORD_FILE ?=
CODE_SIGNING_CERT          ?=
CODE_SIGNING_KEY           ?=
TIMESTAMP_URL              ?=
WINDOWS_SIGNATURE          ?=
WINDOWS_SIGNATURE_CA       ?=
RELEASE_URL                ?=
# `make apt-repo`: the tree to start or extend, and the URL it will be served from.
APT_REPO                   ?= apt-repo
APT_REPO_URL               ?=
release_options = --openpgp-key '$(OPENPGP_KEY)' \
  --code-signing-pkcs12 '$(CODE_SIGNING_PKCS12)' \
  --code-signing-password-file '$(CODE_SIGNING_PASSWORD_FILE)' \
  --code-signing-cert '$(CODE_SIGNING_CERT)' --code-signing-key '$(CODE_SIGNING_KEY)' \
  --timestamp-url '$(TIMESTAMP_URL)' --windows-signature '$(WINDOWS_SIGNATURE)' \
  --windows-signature-ca '$(WINDOWS_SIGNATURE_CA)' --release-url '$(RELEASE_URL)'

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

.PHONY: deps windows-deps release-deps test-deps build run windows test test-release test-sanitized \
        windows-test-build test-windows release release-linux release-linux-aarch64 release-windows \
        release-check apt-repo test-release-channels test-release-archives test-release-roots \
        test-release-reproducible test-man-page test-fuzz test-roots \
        fuzz-build fuzz bench bench-linux bench-windows install clean format format-check lint coverage

deps:
	$(call install_missing,$(RUN_PACKAGES))

windows-deps:
	$(call install_missing,$(RUN_PACKAGES) $(WINDOWS_PACKAGES))

release-deps:
	$(call install_missing,$(RELEASE_PACKAGES))
	@bash tools/release/install_backport.sh $(RELEASE_BACKPORTS)

test-deps:
	$(call install_missing,$(TEST_PACKAGES))

build: deps
	@cmake --preset default -B $(BUILD) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target fxtally $(QUIET_BUILD)

run: build
	@./$(BUILD)/fxtally $(ARGS)

# fxtally.exe: static, importing only system DLLs.
windows: windows-deps
	@cmake --preset windows -B $(WINDOWS_BUILD) >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target fxtally $(QUIET_BUILD)
	@echo "built $(WINDOWS_BUILD)/fxtally.exe"

# dist/: the archives for Linux (x86-64 and aarch64) and for Windows, the Debian packages and
# their SHA256SUMS (tools/release/package.py), signed and with the winget and Scoop manifests
# when the variables above are given.
release: release-linux release-linux-aarch64 release-windows
	SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) python3 tools/release/package.py \
	  --linux $(RELEASE_BUILD) --linux-aarch64 $(RELEASE_AARCH64_BUILD) \
	  --windows $(RELEASE_WINDOWS_BUILD) --out $(DIST) $(release_options)

# The .deb files of dist/ (every architecture) added to the signed apt repository in $(APT_REPO),
# kept and extended where it exists (tools/release/apt_repo.py). Run `make release` first.
apt-repo: release-deps
	@test -n '$(OPENPGP_KEY)' || { echo 'apt-repo: give OPENPGP_KEY, the key that signs it'; exit 2; }
	@test -n '$(APT_REPO_URL)' || { echo 'apt-repo: give APT_REPO_URL, where it will be served'; exit 2; }
	python3 tools/release/apt_repo.py --dist $(DIST) --repo $(APT_REPO) --key '$(OPENPGP_KEY)' \
	  --url '$(APT_REPO_URL)'

release-linux: release-deps
	@$(call release_root_build,release,$(RELEASE_BUILD),fxtally,$(LINUX_RELEASE_TESTS))

# The aarch64 program: the same root, its cross compilers (the preset's toolchain file).
release-linux-aarch64: release-deps
	@$(call release_root_build,release-aarch64,$(RELEASE_AARCH64_BUILD),fxtally,$(LINUX_RELEASE_TESTS))

# fxtally.exe: the same root, its mingw-w64.
release-windows: release-deps
	@$(call release_root_build,release-windows,$(RELEASE_WINDOWS_BUILD),fxtally)

# Two clean clones of HEAD, `make release` in each, the second in another folder, with a
# dependency cache of its own and another HOME, user name, time zone, locale and umask (both
# as root, who alone enters the Debian root); the archives compared byte for byte,
# diffoscope on a difference. OpenSSL and curl are built once more for it: not part of
# `make test`.
# PUBLISHED=FOLDER also checks a downloaded release of the commit against the rebuild, with its
# published fxtally.exe signature attached (PUBLISHER_KEY=FILE checks SHA256SUMS.asc).
release-check: release-deps
	$(call install_missing,diffoscope-minimal)
	PUBLISHED='$(PUBLISHED)' PUBLISHER_KEY='$(PUBLISHER_KEY)' \
	  WINDOWS_SIGNATURE_CA='$(WINDOWS_SIGNATURE_CA)' sh tools/release/check_reproducible.sh $(JOBS)

# How far the pinned OpenSSL and curl lag behind Debian 13 and which CVEs the lag holds, from
# the mirror of the machine's apt sources, then the release root's glibc, zlib and runtimes
# with their Debian sources (tools/deps/deps-status). It only reads and never
# fails, so it is not part of `make test`; `tools/deps/bump-pins PACKAGE` moves a pin.
.PHONY: deps-status
deps-status:
	-@python3 tools/deps/deps-status

# The packagers' build on Debian 13's libcurl and OpenSSL, with its suites, in a debootstrap
# root cached outside the tree (tests/trixie/packagers_build.sh). Not part of `make test`.
.PHONY: test-trixie
test-trixie:
	$(call install_missing,$(ROOT_PACKAGES))
	bash tests/trixie/packagers_build.sh $(JOBS)

# The stages of `make test`, the cheap checks first: a formatting slip fails in seconds, not
# after the builds. The release is a stage of its own, made once for the four that check it.
# The Debian roots are made beside the builds, at a lower priority: much of their time is
# downloads and package installs, which leave the processors free for the builds.
# At the end a table shows each stage's time, and the total (also when a stage fails).
TEST_STAGES := test-deps format-check lint test-man-page test-release test-sanitized \
               test-windows test-fuzz release test-release-archives test-release-roots \
               test-release-reproducible test-release-channels
test:
	@python3 tools/stage_times.py $(MAKE) --beside test-roots $(TEST_STAGES)

# Every Debian root that the release stages use, in the order they need them: the release's
# own, the arm64 one of the emulated checks, the bare Debian 13 one. Each is made once and
# kept (tools/root/debian_root.sh); a stage that needs one before it is ready waits for it.
test-roots: $(call after,test-deps)
	@for root in '$(RELEASE_ROOT)' 'trixie arm64' trixie-run; do \
	  bash tools/root/debian_root.sh $$root >/dev/null || exit 1; \
	done

# The man page as mandoc reads it: any warning or error fails.
test-man-page:
	$(call install_missing,mandoc)
	mandoc -T lint -W warning doc/fxtally.1

# The archives unpacked and run as a person would (fxtally.exe under wine), the Debian package
# linted and installed with apt in a throw-away overlay of this system; the release exe alone
# is needed, not the Windows test build. The bill of materials first, against the CycloneDX
# schema (fetched once into the dependency cache).
test-release-archives: test-deps $(call after,release)
	python3 tools/release/cyclonedx_schema.py fetch >/dev/null
	python3 tests/release/sbom_checks.py $(DIST)
	tests/windows/with_wine.sh $(RELEASE_WINDOWS_BUILD) python3 tests/release/archive_checks.py $(DIST)

# The release's Linux programs: run in Debian 13 roots (the aarch64 one under emulation in
# an arm64 root), and in empty roots with only their archive's program and a few files of
# /etc, in network namespaces of their own with a bank's host found through /etc/hosts and a
# local DNS server (tests/roots/static_checks.py); and a whole quote run by the test-only run
# program of each architecture, linked in the release program's build folder from the same
# objects (tests/roots/roots_checks.py).
test-release-roots: test-deps $(call after,release)
	@$(call release_root_build,release,$(RELEASE_BUILD),fxtally_local_run,$(LINUX_RELEASE_TESTS))
	@$(call release_root_build,release-aarch64,$(RELEASE_AARCH64_BUILD),fxtally_local_run,$(LINUX_RELEASE_TESTS))
	python3 tests/roots/roots_checks.py $(DIST) $(RELEASE_BUILD) $(RELEASE_AARCH64_BUILD)
	python3 tests/roots/static_checks.py $(DIST) $(RELEASE_BUILD) $(RELEASE_AARCH64_BUILD)

# The release built again from a copy of the sources in a folder of another name: the same
# bytes. Another build of each program; release-check's two clones are left to releases.
test-release-reproducible: test-deps $(call after,release)
	SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) python3 tests/release/rebuild_elsewhere.py \
	  $(DIST) $(RELEASE_BUILD) $(JOBS)

# The release channels: the version rule over a throw-away history; the release packaged again
# with an OpenPGP key and a code-signing certificate made at test time, its signatures checked
# and fxtally.exe run under wine, the signature attached to a second build of fxtally.exe; the
# winget and Scoop manifests read back; the signed apt repository used by apt in Debian 13
# roots against a loopback web server.
test-release-channels: test-deps $(call after,release)
	python3 tests/release/version_label_test.py
	@$(MAKE) --no-print-directory release-windows RELEASE_WINDOWS_BUILD=$(RELEASE_WINDOWS_SECOND)
	SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) tests/windows/with_wine.sh $(RELEASE_WINDOWS_BUILD) \
	  python3 tests/release/channels_checks.py $(DIST) $(RELEASE_BUILD) $(RELEASE_AARCH64_BUILD) \
	  $(RELEASE_WINDOWS_BUILD) $(RELEASE_WINDOWS_SECOND)
	python3 tests/release/apt_repo_checks.py $(DIST)

# The default build, on the pinned libraries.
test-release: test-deps
	cmake --preset test -B $(TEST_BUILD) $(CMAKE_ARGS) >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS) $(QUIET_BUILD)
	$(CTEST) $(TEST_BUILD) -j $(JOBS) -LE $(STYLE_LABELS)

# The packagers' build, on the system's libcurl and OpenSSL, under ASan and UBSan.
test-sanitized: test-deps
	cmake --preset sanitize -B $(SAN_BUILD) >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS) $(QUIET_BUILD)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  $(CTEST) $(SAN_BUILD) -j $(JOBS) -LE $(STYLE_LABELS)

# The Windows build of the program, its tests and the start-up yardstick.
windows-test-build: test-deps
	cmake --preset windows-test -B $(WINDOWS_TESTS) >/dev/null
	cmake --build $(WINDOWS_TESTS) -j $(JOBS) $(QUIET_BUILD)

# The Windows build under wine: the unit suite through CTest, then the whole programs, the
# quote run against the local server, the console and the handshake, against the Linux build.
test-windows: windows-test-build $(call after,test-release)
	tests/windows/with_wine.sh $(WINDOWS_TESTS) sh -c '\
	  $(CTEST) $(WINDOWS_TESTS) -j $(JOBS) && \
	  python3 tests/windows/wine_checks.py $(WINDOWS_TESTS) $(TEST_BUILD)'

# The fuzz targets: clang, ASan and UBSan on everything, a build folder of their own.
fuzz-build: test-deps
	cmake --preset fuzz -B $(FUZZ_BUILD) $(CMAKE_ARGS) >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets $(QUIET_BUILD)

# Every committed corpus, each input run once: a found fault stays fixed.
test-fuzz: fuzz-build
	$(CTEST) $(FUZZ_BUILD) -j $(JOBS)

# Each target for FUZZ_SECONDS, one after another; prints executions, coverage and crashes.
fuzz: fuzz-build
	FUZZ_FLAGS='$(FUZZ_FLAGS)' sh fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

bench: bench-linux bench-windows

bench-linux: test-deps
	cmake --preset test -B $(TEST_BUILD) $(CMAKE_ARGS) >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS) $(QUIET_BUILD)
	@for b in $(TEST_BUILD)/bench/bench_*; do echo "== $$(basename $$b)"; $$b || exit 1; done

# Stripped sizes of both programs, and fxtally.exe's start-up under wine.
bench-windows: windows-test-build bench-linux
	@echo "== wine_startup"
	@tests/windows/with_wine.sh $(WINDOWS_TESTS) python3 bench/wine_startup.py $(WINDOWS_TESTS) $(TEST_BUILD)

# The C++ files of src/, tests/, bench/ and fuzz/ as .clang-format lays them out; the generated
# Unicode tables are left as their generator writes them (tests/style/format_check.py).
format:
	$(call install_missing,$(CLANG_FORMAT))
	@python3 tests/style/format_check.py --fix . $(CLANG_FORMAT)

# Fails naming every file that `make format` would change; CTest runs it too (label format).
format-check:
	$(call install_missing,$(CLANG_FORMAT))
	@python3 tests/style/format_check.py . $(CLANG_FORMAT)

# The checks labelled lint: clang-tidy over src/ with the checks of .clang-tidy (one file per
# job; a file's findings print together) and the include graph of README.md. The compile
# database comes from configuring the test build; nothing needs building.
lint: test-deps
	$(call install_missing,$(CLANG_TIDY))
	cmake --preset test -B $(TEST_BUILD) $(CMAKE_ARGS) >/dev/null
	$(CTEST) $(TEST_BUILD) -L lint

# Line and branch coverage of src/ over the whole suite, from an unoptimised build of its own:
# a table per measure on the terminal, and $(COV_BUILD)/coverage/index.html. Information only.
GCOVR = gcovr --root . --filter 'src/' --exclude-throw-branches --exclude-unreachable-branches
coverage: test-deps
	$(call install_missing,gcovr)
	cmake --preset coverage -B $(COV_BUILD) $(CMAKE_ARGS) >/dev/null
	cmake --build $(COV_BUILD) -j $(JOBS) $(QUIET_BUILD)
	find $(COV_BUILD) -name '*.gcda' -delete
	rm -rf $(COV_BUILD)/coverage && mkdir -p $(COV_BUILD)/coverage
	@status=0; $(CTEST) $(COV_BUILD) -j $(JOBS) -LE $(STYLE_LABELS) || status=$$?; \
	$(GCOVR) -j $(JOBS) --object-directory $(COV_BUILD) --json $(COV_BUILD)/coverage/coverage.json && \
	$(GCOVR) --add-tracefile $(COV_BUILD)/coverage/coverage.json --txt && \
	$(GCOVR) --add-tracefile $(COV_BUILD)/coverage/coverage.json --txt --branches && \
	$(GCOVR) --add-tracefile $(COV_BUILD)/coverage/coverage.json \
	  --html-details $(COV_BUILD)/coverage/index.html && \
	echo "HTML report: $(COV_BUILD)/coverage/index.html" && exit $$status

# PREFIX=/usr/local by default; DESTDIR is honoured for staging.
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(SAN_BUILD) $(WINDOWS_BUILD) $(WINDOWS_TESTS) $(FUZZ_BUILD) $(COV_BUILD) \
	  $(RELEASE_BUILD) $(RELEASE_AARCH64_BUILD) $(RELEASE_WINDOWS_BUILD) $(RELEASE_WINDOWS_SECOND) \
	  $(DIST)
