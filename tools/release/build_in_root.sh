#!/usr/bin/env bash
# Configures and builds a preset's targets inside a Debian root (tools/root/debian_root.sh),
# with that root's compiler, C library and CMake, on OpenSSL and curl built there too
# (tools/deps/build_deps.sh keys its cache by the root's compiler). Every release program is
# built so, in one pinned Debian 13 root (third_party.py names it).
#
#   tools/release/build_in_root.sh SUITE PRESET BUILD JOBS TARGET... [-- CMAKE_ARG...]   as root
#
# The checkout and the dependency cache are bound into the root at their own paths, so the
# build folder works from the host too (cmake --install, package.py). The preset reaches the
# root's CMake as an initial cache (preset_cache.py); the version label is worked out here,
# where git sees the checkout's history. A build folder made elsewhere is made anew.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
(($# >= 5)) || { sed -n 's/^#   //p' "${BASH_SOURCE[0]}" >&2; exit 2; }
suite=$1 preset=$2 build=$3 jobs=$4
shift 4
targets=()
while (($#)) && [[ $1 != -- ]]; do targets+=("$1"); shift; done
[[ ${1-} != -- ]] || shift
[[ $build == /* ]] || build=$PWD/$build
# shellcheck source=../deps/deps_cache.sh
. "$source_dir/tools/deps/deps_cache.sh"
cache=$deps_cache
export FXTALLY_DEPS_CACHE=$cache

log() { printf '[%s] %s\n' "$suite" "$*" >&2; }

# What VersionLabel.cmake makes of the checkout, unless the caller says it.
version_label() {
  local version scratch
  version=$(sed -n 's/^project(fxtally VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
  scratch=$(mktemp -d)
  cmake -DPROJECT_VERSION="$version" -DPROJECT_SOURCE_DIR="$source_dir" \
    -DPROJECT_BINARY_DIR="$scratch" -P "$source_dir/cmake/VersionLabel.cmake" >/dev/null
  cat "$scratch/version-label.txt"
  rm -rf "$scratch"
}

root=$("$source_dir/tools/root/debian_root.sh" "$suite")
export FXTALLY_VERSION_LABEL=${FXTALLY_VERSION_LABEL:-$(version_label)}
preset_cache=$(python3 "$here/preset_cache.py" "$preset" "$source_dir")
# The folder remembers the root, its packages and the preset it was configured with: a
# variable the preset no longer sets would stay in its cache.
preset_sum=$(sha256sum <<<"$preset_cache")
made_in="$suite $(cat "$root/.packages") preset ${preset_sum%% *}"
if [[ $(cat "$build/.made-in" 2>/dev/null) != "$made_in" ]]; then
  rm -rf "$build"
fi
mkdir -p "$build" "$cache"
printf '%s\n' "$made_in" >"$build/.made-in"
printf '%s\n' "$preset_cache" >"$build/preset.cmake"

# The configure call and the build call alike: CMake may configure again during the build,
# and then needs the same label, epoch and cache.
in_root=("$source_dir/tools/root/in_root.sh" "$root" --bind "$source_dir" --bind "$build"
  --bind "$cache" --env SOURCE_DATE_EPOCH --env FXTALLY_VERSION_LABEL --env FXTALLY_DEPS_CACHE)
started=$SECONDS
"${in_root[@]}" --network -- \
  sh -ec 'build=$1 source=$2; shift 2
    cmake -C "$build/preset.cmake" -S "$source" -B "$build" "$@" >"$build/configure.log" 2>&1 ||
      { cat "$build/configure.log" >&2; exit 1; }' \
  sh "$build" "$source_dir" "$@"
"${in_root[@]}" -- cmake --build "$build" -j "$jobs" --target "${targets[@]}" -- --no-print-directory
log "built ${targets[*]} in $((SECONDS - started)) s"
