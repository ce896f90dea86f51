#!/usr/bin/env bash
# Builds the static OpenSSL and HTTP-only libcurl that fxtally links, from the
# Debian source packages pinned in tools/deps/pins, into a cache prefix.
#
#   tools/deps/build_deps.sh TARGET           build unless cached, print the prefix
#   tools/deps/build_deps.sh --prefix TARGET  print the prefix only, build nothing
#   tools/deps/build_deps.sh --sources        print the folder of the pinned source packages
#                                             (a build fetches them there), fetch nothing
#   tools/deps/build_deps.sh --unpack DSC DIR [PATCHES]
#                                             unpack a source package into DIR as a build
#                                             does: Debian's patches, then ours for its package
#                                             (PATCHES/NAME-*.patch; tools/deps/patches)
#
# TARGET is linux, aarch64 (Linux on 64-bit ARM, cross-compiled) or mingw. The prefix
# path is the only line on stdout; progress goes to stderr. Cache: tools/deps/deps_cache.sh.
# Use the prefix with -DCMAKE_PREFIX_PATH=<prefix> -DOPENSSL_USE_STATIC_LIBS=ON.
set -euo pipefail

# No subshells on the cached path: it runs on every build of the program.
here=.
[[ ${BASH_SOURCE[0]} != */* ]] || here=${BASH_SOURCE[0]%/*}
[[ $here == /* ]] || here=$PWD/$here
repo=$here/../..
pins_file=$here/pins
# Where the cache lies and where the sources come from; neither decides what is built, so
# they stay out of the cache key (the pins fix every source file by its SHA-256).
# shellcheck source=deps_cache.sh
. "$here/deps_cache.sh"
# shellcheck source=debian_sources.sh
. "$here/debian_sources.sh"

log() { printf '[deps] %s\n' "$*" >&2; }
die() { printf '[deps] error: %s\n' "$*" >&2; exit 1; }

usage() {
  printf 'usage: %s [--prefix] linux|aarch64|mingw | --sources | --unpack DSC DIR [PATCHES]\n' \
    "$0" >&2
  exit 2
}

cache=$deps_cache

# Downloads are keyed by the pins alone, so every target shares them.
sources_dir() {
  local sum
  sum=$(sha256sum <"$pins_file")
  printf '%s/src-%s\n' "$cache" "${sum:0:12}"
}

# Unpacks the source package $1 into $2 with Debian's patches applied, then ours for its
# package from the folder $3, each step run by $4 (run_logged in a build).
unpack_source() {
  local dsc=$1 dest=$2 patch_dir=$3 run=$4 name p
  name=${dsc##*/}
  name=${name%%_*}
  "$run" "unpack-$name" dpkg-source -x "$dsc" "$dest"
  for p in "$patch_dir/$name"-*.patch; do
    [[ -f $p ]] || continue
    log "applying ${p##*/}"
    "$run" "patch-${p##*/}" patch -d "$dest" -p1 --batch --forward -i "$p"
  done
}

# Outside a build, a step's output goes to stderr as it comes.
run_shown() {
  local step=$1
  shift
  "$@" >&2 || die "$step failed"
}

case ${1-} in
  --sources) (($# == 1)) || usage
    sources_dir
    exit 0 ;;
  --unpack) (($# == 3 || $# == 4)) || usage
    unpack_source "$2" "$3" "${4:-$here/patches}" run_shown
    exit 0 ;;
esac

# The cache key covers the script, pins, patches and compilers, not the
# caller's flags: keep them out of both builds.
unset CC CXX CPP CFLAGS CXXFLAGS CPPFLAGS LDFLAGS LIBS CROSS_COMPILE \
  OPENSSL_ROOT_DIR CMAKE_PREFIX_PATH CMAKE_TOOLCHAIN_FILE CMAKE_GENERATOR \
  PKG_CONFIG_PATH PKG_CONFIG_LIBDIR MAKEFLAGS MFLAGS SOURCE_DATE_EPOCH
# Nor may the caller's time zone, locale or umask reach them: the same bytes for everyone.
export TZ=UTC LC_ALL=C
umask 022

print_only=false
if [[ ${1-} == --prefix ]]; then
  print_only=true
  shift
fi
[[ $# -eq 1 ]] || usage
target=$1
# A cross target builds curl with the toolchain file that builds the program.
toolchain=
case $target in
  linux) cc=gcc cc_package=gcc ;;
  aarch64) cc=aarch64-linux-gnu-gcc cc_package=gcc-aarch64-linux-gnu
    toolchain=cmake/aarch64-linux-gnu.cmake ;;
  mingw) cc=x86_64-w64-mingw32-gcc-posix cc_package=gcc-mingw-w64-x86-64-posix
    toolchain=cmake/mingw-w64-x86_64.cmake ;;
  *) usage ;;
esac

[[ -f $pins_file ]] || die "missing $pins_file"

# --- pins -------------------------------------------------------------------

declare -A pin_version=()
pin_files=()
pin_sums=()
line_no=0
while read -r name version file sum extra; do
  line_no=$((line_no + 1))
  [[ -z ${name-} || $name == \#* ]] && continue
  [[ -n $version && -n $file && -z ${extra-} && $sum =~ ^[0-9a-f]{64}$ && $file != */* ]] ||
    die "$pins_file:$line_no: expected 'name version file sha256'"
  if [[ -n ${pin_version[$name]-} && ${pin_version[$name]} != "$version" ]]; then
    die "$pins_file:$line_no: two versions of $name"
  fi
  pin_version[$name]=$version
  pin_files+=("$file")
  pin_sums+=("$sum")
done <"$pins_file"
for name in openssl curl; do
  [[ -n ${pin_version[$name]-} ]] || die "$pins_file names no $name"
done
upstream_version() { local v=${1#*:}; printf '%s\n' "${v%-*}"; }

# --- tools ------------------------------------------------------------------

# What a build runs or reads, with the Debian package that brings it; a build
# fails early naming the packages to install.
needs=(apt-get:apt apt-cache:apt dpkg-source:dpkg-dev patch:patch perl:perl
  make:make cmake:cmake xz:xz-utils flock:util-linux sha256sum:coreutils "$cc:$cc_package")
case $target in
  linux) needs+=(/usr/include/zlib.h:zlib1g-dev) ;;
  aarch64) needs+=(aarch64-linux-gnu-ar:binutils-aarch64-linux-gnu
    /usr/lib/aarch64-linux-gnu/libz.so:zlib1g-dev:arm64) ;;
  mingw) needs+=(x86_64-w64-mingw32-ar:binutils-mingw-w64-x86-64
    /usr/x86_64-w64-mingw32/lib/libz.a:libz-mingw-w64-dev) ;;
esac

# Arguments are command:package pairs, or a file path:package.
check_tools() {
  local pair missing=()
  for pair in "$@"; do
    if [[ $pair == /* ]]; then
      [[ -f ${pair%%:*} ]] || missing+=("${pair#*:}")
    else
      command -v "${pair%%:*}" >/dev/null 2>&1 || missing+=("${pair#*:}")
    fi
  done
  if ((${#missing[@]})); then
    die "missing tools; install: apt-get install --no-install-recommends $(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')"
  fi
}

# --- cache key --------------------------------------------------------------

file_sum() { local s; s=$(sha256sum <"$1"); printf '%s\n' "${s%% *}"; }

# Repository-relative, so that every clone keys the same way.
key_files=(tools/deps/pins tools/deps/"${BASH_SOURCE[0]##*/}")
shopt -s nullglob
for p in "$here"/patches/*.patch; do
  key_files+=(tools/deps/patches/"${p##*/}")
done
shopt -u nullglob
[[ -z $toolchain ]] || key_files+=("$toolchain")

key_inputs() {
  local line
  printf 'target %s\n' "$target"
  (cd "$repo" && sha256sum -- "${key_files[@]}")
  read -r line < <("$cc" --version)
  printf 'cc %s\n' "$line"
  read -r line < <(cmake --version)
  printf 'cmake %s\n' "$line"
}

# Even --prefix needs these: the compiler identity is part of the path.
check_tools "$cc:$cc_package" cmake:cmake sha256sum:coreutils
key=$(key_inputs)
key_sum=$(sha256sum <<<"$key")
prefix=$cache/$target-${key_sum:0:12}
log_dir=$cache/logs/$target-${key_sum:0:12}

if $print_only || [[ -f $prefix/.complete ]]; then
  printf '%s\n' "$prefix"
  exit 0
fi
src_dir=$(sources_dir)

check_tools "${needs[@]}"
mkdir -p "$cache"

# --- logging ----------------------------------------------------------------

# Runs a step with its output in a log file; on failure shows its end.
run_logged() {
  local name=$1 file
  shift
  file=$log_dir/$name.log
  if ! "$@" >"$file" 2>&1; then
    tail -n 40 "$file" >&2
    die "$name failed; full log: $file"
  fi
}

scratch=()
cleanup() {
  local d
  for d in "${scratch[@]}"; do rm -rf -- "$d"; done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- fetch ------------------------------------------------------------------

# Available source versions of a package in the scratch index, on one line.
listed_versions() {
  apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null |
    awk '/^Version:/ { print $2 }' | sort -uV | tr '\n' ' '
}

fetch_sources() {
  local s=$cache/apt tmp name version i file got
  exec 8>"$cache/.lock-src"
  flock 8
  if [[ -f $src_dir/.complete ]]; then
    flock -u 8
    return
  fi
  rm -rf -- "$cache"/.src.*
  rm -rf -- "$src_dir"

  mkdir -p "$s/parts" "$s/lists/partial" "$s/cache/archives/partial"
  write_pins_sources "$s/sources.list" "$s"
  log "mirror $mirror_uri ($pins_suite main)${mirror_keyring:+, keyring $mirror_keyring}"
  apt_opts=(-o "Dir::Etc::SourceList=$s/sources.list" -o "Dir::Etc::SourceParts=$s/parts"
    -o "Dir::State::Lists=$s/lists" -o "Dir::Cache=$s/cache"
    -o "Dir::State::status=/dev/null" -o "APT::Sandbox::User=root")
  log "updating the $pins_suite source index"
  run_logged apt-update apt-get "${apt_opts[@]}" update

  tmp=$(mktemp -d "$cache/.src.XXXXXX")
  scratch+=("$tmp")
  for name in openssl curl; do
    version=${pin_version[$name]}
    log "fetching $name $version"
    if ! (cd "$tmp" && apt-get "${apt_opts[@]}" source --download-only "$name=$version") \
      >"$log_dir/fetch-$name.log" 2>&1; then
      grep '^E:' "$log_dir/fetch-$name.log" >&2 || tail -n 20 "$log_dir/fetch-$name.log" >&2
      die "cannot fetch $name $version; $pins_suite lists: $(listed_versions "$name")(a listed version may still be missing from the mirror)"
    fi
  done

  for i in "${!pin_files[@]}"; do
    file=${pin_files[$i]}
    [[ -f $tmp/$file ]] || die "pinned file $file was not downloaded"
    got=$(file_sum "$tmp/$file")
    [[ $got == "${pin_sums[$i]}" ]] || die "$file: sha256 $got, pinned ${pin_sums[$i]}"
  done
  for file in "$tmp"/*; do
    [[ " ${pin_files[*]} " == *" ${file##*/} "* ]] || die "downloaded ${file##*/} is not pinned"
  done
  log "sources match the pins"

  touch "$tmp/.complete"
  mv -T -- "$tmp" "$src_dir"
  flock -u 8
}

# --- build ------------------------------------------------------------------

jobs=$(nproc)

# Unpacks a pinned source package, as unpack_source says.
unpack() {
  unpack_source "$src_dir/${1}_${pin_version[$1]#*:}.dsc" "$2" "$here/patches" run_logged
}

# What fxtally uses of OpenSSL: TLS 1.2 and 1.3 clients with elliptic-curve and ML-KEM key
# exchange, X.509 verification against roots handed over in memory. Everything that could load
# code or configuration at run time, and every old protocol and algorithm, is left out.
openssl_features=(
  no-shared no-tests no-docs no-apps
  no-autoload-config no-engine no-dso no-module no-winstore no-ui-console no-filenames
  no-ssl3 no-tls1 no-tls1_1 no-dtls no-srp no-psk no-comp no-legacy no-quic
  no-nextprotoneg no-srtp no-ocsp no-ct no-cms no-cmp no-ts no-http
  no-aria no-bf no-blake2 no-camellia no-cast no-gost no-idea no-md4 no-mdc2 no-ocb no-rc2
  no-rc4 no-rc5 no-seed no-siphash no-siv no-sm2 no-sm3 no-sm4 no-whirlpool no-ec2m no-argon2
)

# A section per function and per object, so that the program's link (--gc-sections) keeps
# only what fxtally reaches of both libraries.
section_flags=(-ffunction-sections -fdata-sections)

build_openssl() {
  local dir=$work/openssl started=$SECONDS
  local -a conf dirs
  log "building openssl $(upstream_version "${pin_version[openssl]}") for $target"
  unpack openssl "$dir"
  # OpenSSL stamps its build date into the library: the source package's, not today's.
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$dir/debian/changelog" -STimestamp)
  export SOURCE_DATE_EPOCH
  case $target in
    linux | aarch64)
      conf=(linux-x86_64 CC=gcc)
      [[ $target == linux ]] || conf=(linux-aarch64 --cross-compile-prefix=aarch64-linux-gnu- CC=gcc)
      dirs=(OPENSSLDIR=/usr/lib/fxtally/ssl ENGINESDIR=/usr/lib/fxtally/engines
        MODULESDIR=/usr/lib/fxtally/ossl-modules) ;;
    # CC is appended to the prefix: pin the -posix compiler, not whatever
    # the x86_64-w64-mingw32-gcc alternative points at.
    mingw) conf=(mingw64 --cross-compile-prefix=x86_64-w64-mingw32- CC=gcc-posix)
      # A drive-relative /path would name a folder on the current drive that any user
      # may create; only administrators create folders under Program Files.
      dirs=("OPENSSLDIR=C:/Program Files/fxtally/ssl" "ENGINESDIR=C:/Program Files/fxtally/engines"
        "MODULESDIR=C:/Program Files/fxtally/ossl-modules") ;;
  esac
  run_logged openssl-configure env -C "$dir" ./Configure "${conf[@]}" \
    "${openssl_features[@]}" "${section_flags[@]}" --prefix="$prefix" --libdir=lib
  # The folders OpenSSL would read configuration, engines and modules from are compiled in.
  # Nothing reads them (no-autoload-config, no engines, no modules), but they must not be
  # the cache's path: fixed values, given to make so that they override the prefix's.
  run_logged openssl-build make -C "$dir" -j"$jobs" "${dirs[@]}" build_libs
  run_logged openssl-install make -C "$dir" "${dirs[@]}" install_dev DESTDIR="$stage"
  log "openssl done in $((SECONDS - started)) s"
}

build_curl() {
  local dir=$work/curl build=$work/curl-build started=$SECONDS config
  local -a opts
  log "building curl $(upstream_version "${pin_version[curl]}") for $target"
  unpack curl "$dir"
  opts=(
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$prefix"
    -DCMAKE_INSTALL_LIBDIR=lib
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_CURL_EXE=OFF
    -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF
    -DBUILD_LIBCURL_DOCS=OFF -DBUILD_MISC_DOCS=OFF -DENABLE_CURL_MANUAL=OFF
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON
    # As a project using the prefix would: the toolchain file keeps the
    # prefix searchable for a cross build only when it is named here.
    -DCMAKE_PREFIX_PATH="$stage$prefix"
    -DCURL_USE_OPENSSL=ON -DOPENSSL_ROOT_DIR="$stage$prefix" -DOPENSSL_USE_STATIC_LIBS=ON
    -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF
    -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_MSH3=OFF -DUSE_OPENSSL_QUIC=OFF
    -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DENABLE_ARES=OFF
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_WOLFSSH=OFF
    -DCURL_USE_GSSAPI=OFF -DCURL_USE_GSASL=OFF -DUSE_LIBRTMP=OFF -DCURL_USE_LIBUV=OFF
    -DENABLE_UNIX_SOCKETS=OFF -DCURL_USE_PKGCONFIG=OFF
    # What fxtally never uses, compiled out rather than switched off per handle.
    -DCURL_DISABLE_PROXY=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_ALTSVC=ON
    -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_DOH=ON
    -DCURL_DISABLE_HTTP_AUTH=ON -DCURL_DISABLE_BASIC_AUTH=ON -DCURL_DISABLE_BEARER_AUTH=ON
    -DCURL_DISABLE_DIGEST_AUTH=ON -DCURL_DISABLE_KERBEROS_AUTH=ON
    -DCURL_DISABLE_NEGOTIATE_AUTH=ON -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_AWS=ON
    -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_FORM_API=ON -DCURL_DISABLE_WEBSOCKETS=ON
    -DCURL_DISABLE_BINDLOCAL=ON -DCURL_DISABLE_SRP=ON -DCURL_DISABLE_HEADERS_API=ON
    -DCURL_DISABLE_GETOPTIONS=ON -DCURL_DISABLE_SHUFFLE_DNS=ON -DCURL_DISABLE_PARSEDATE=ON
    -DCURL_DISABLE_PROGRESS_METER=ON -DCURL_DISABLE_SHA512_256=ON -DCURL_DISABLE_IPFS=ON
    -DCURL_WINDOWS_SSPI=OFF -DUSE_HTTPSRR=OFF -DUSE_ECH=OFF -DUSE_SSLS_EXPORT=OFF
    -DENABLE_THREADED_RESOLVER=ON
    # Source and header paths under the random build folder stay out of the library.
    -DCMAKE_C_FLAGS="-ffile-prefix-map=$work=/fxtally-deps ${section_flags[*]}"
    # The program brings its own trust roots: no CA file, directory or
    # backend default store compiled in.
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF
    # Nothing in libcurl may load openssl.cnf behind the program's back.
    -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON
  )
  [[ -z $toolchain ]] || opts+=(-DCMAKE_TOOLCHAIN_FILE="$repo/$toolchain")
  case $target in
    linux) opts+=(-DCMAKE_C_COMPILER=gcc) ;;
    aarch64) ;;
    mingw) opts+=(-DZLIB_USE_STATIC_LIBS=ON
      -DUSE_WIN32_IDN=OFF -DCURL_DISABLE_CA_SEARCH=ON -DCURL_CA_SEARCH_SAFE=OFF
      -DCURL_DISABLE_WIN32_CRYPTO=ON) ;;
  esac
  run_logged curl-configure cmake -S "$dir" -B "$build" "${opts[@]}"
  config=$build/lib/curl_config.h
  check_curl_config "$config"
  run_logged curl-build cmake --build "$build" -j "$jobs"
  run_logged curl-install env DESTDIR="$stage" cmake --install "$build"
  log "curl done in $((SECONDS - started)) s"
}

# The options above must have reached the generated configuration: a renamed
# option in a later curl is ignored by CMake with only a warning.
check_curl_config() {
  local config=$1 macro bad=()
  for macro in USE_OPENSSL HAVE_LIBZ USE_THREADS_POSIX CURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG \
    CURL_DISABLE_FTP CURL_DISABLE_FILE CURL_DISABLE_LDAP CURL_DISABLE_SMB CURL_DISABLE_TELNET \
    CURL_DISABLE_PROXY CURL_DISABLE_HSTS CURL_DISABLE_ALTSVC CURL_DISABLE_COOKIES \
    CURL_DISABLE_NETRC CURL_DISABLE_DOH CURL_DISABLE_HTTP_AUTH CURL_DISABLE_MIME \
    CURL_DISABLE_FORM_API CURL_DISABLE_WEBSOCKETS CURL_DISABLE_BINDLOCAL; do
    [[ $macro != USE_THREADS_POSIX || $target != mingw ]] || macro=USE_THREADS_WIN32
    grep -q "^#define $macro " "$config" || bad+=("$macro not set")
  done
  for macro in CURL_CA_BUNDLE CURL_CA_PATH CURL_CA_FALLBACK CURL_CA_SEARCH_SAFE USE_NGHTTP2 \
    USE_LIBPSL HAVE_LIBIDN2 USE_WIN32_IDN USE_LIBSSH2 USE_LIBSSH HAVE_BROTLI HAVE_ZSTD \
    USE_LIBRTMP HAVE_GSSAPI USE_ARES USE_UNIX_SOCKETS USE_OPENSSL_QUIC USE_SCHANNEL \
    USE_WIN32_CRYPTO USE_WINDOWS_SSPI USE_TLS_SRP; do
    if grep -q "^#define $macro " "$config"; then bad+=("$macro set"); fi
  done
  ((${#bad[@]} == 0)) || die "curl configuration in $config: ${bad[*]}"
  grep -q "OPENSSL_INCLUDE_DIR:PATH=$stage$prefix/include" "${config%/lib/curl_config.h}/CMakeCache.txt" ||
    die "curl did not pick the OpenSSL being built (see ${config%/lib/curl_config.h}/CMakeCache.txt)"
}

# curl's libcurl.pc names the OpenSSL it was built against, which sits under
# the staging area until the move: point such text files at the final prefix.
relocate() {
  local root=$1 file
  while IFS= read -r file; do
    STAGE=$stage perl -pi -e 's/\Q$ENV{STAGE}\E//g' "$file"
  done < <(grep -rlI -- "$stage" "$root" || true)
}

# The prefix must hold static archives only, point nowhere into the staging
# area, and carry no key-log code.
check_prefix() {
  local root=$1 lib leftovers
  for lib in libcrypto.a libssl.a libcurl.a; do
    [[ -s $root/lib/$lib ]] || die "$lib missing from the prefix"
  done
  [[ -f $root/lib/cmake/CURL/CURLConfig.cmake ]] || die "CURLConfig.cmake missing from the prefix"
  leftovers=$(find "$root" \( -name '*.so' -o -name '*.so.*' -o -name '*.dll' -o -name '*.dll.a' \
    -o -name '*.dylib' \) -print)
  [[ -z $leftovers ]] || die "shared libraries in the prefix: $leftovers"
  leftovers=$(grep -rl -- "$stage" "$root" || true)
  [[ -z $leftovers ]] || die "staging path written into: $leftovers"
  for lib in libcrypto.a libssl.a libcurl.a; do
    if grep -aqF -e "$cache" -e "$work" "$root/lib/$lib"; then
      die "$lib holds a path of this machine: $(grep -aoF -e "$cache" -e "$work" "$root/lib/$lib" | sort -u | head -3)"
    fi
  done
  if grep -q SSLKEYLOGFILE "$root/lib/libcurl.a"; then
    die "libcurl.a still reads SSLKEYLOGFILE"
  fi
}

exec 9>"$cache/.lock-$target"
flock 9
if [[ -f $prefix/.complete ]]; then
  printf '%s\n' "$prefix"
  exit 0
fi
rm -rf -- "$cache/.build-$target-"* "$prefix"
mkdir -p "$log_dir"

started=$SECONDS
fetch_sources
log "sources ready in $((SECONDS - started)) s ($src_dir)"

work=$(mktemp -d "$cache/.build-$target-XXXXXX")
scratch+=("$work")
stage=$work/stage
build_openssl
build_curl
relocate "$stage$prefix"
check_prefix "$stage$prefix"

# Same filesystem, so the finished tree appears whole; the stamp goes last.
mv -T -- "$stage$prefix" "$prefix"
printf '%s\n' "$key" >"$prefix/.complete"
log "ready in $((SECONDS - started)) s"
printf '%s\n' "$prefix"
