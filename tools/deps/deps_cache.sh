#!/usr/bin/env bash
# Where the dependency cache lies, and the Debian roots kept in it: the one place that says so.
#
#   . tools/deps/deps_cache.sh       sets deps_cache; defines debian_root_dir, debian_root_ready
#   tools/deps/deps_cache.sh         prints the cache folder
#   tools/deps/deps_cache.sh root NAME   prints the folder of a finished root; fails if none
#
# The cache is $FXTALLY_DEPS_CACHE, else ~/.cache/fxtally-deps; a relative path is taken
# from the current folder.
deps_cache=${FXTALLY_DEPS_CACHE:-${HOME:?neither FXTALLY_DEPS_CACHE nor HOME is set}/.cache/fxtally-deps}
[[ $deps_cache == /* ]] || deps_cache=$PWD/$deps_cache

# A root NAME (tools/root/NAME.packages) is made in NAME-root of the cache.
debian_root_dir() { printf '%s/%s-root\n' "$deps_cache" "$1"; }

# Whether a root was made whole: debian_root.sh writes the marker last.
debian_root_marker=.complete
debian_root_ready() { [[ -e $1/$debian_root_marker ]]; }

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -euo pipefail
  case $# in
    0) printf '%s\n' "$deps_cache" ;;
    2) [[ $1 == root ]] || { printf 'usage: %s [root NAME]\n' "$0" >&2; exit 2; }
      dir=$(debian_root_dir "$2")
      debian_root_ready "$dir" || { printf 'no finished %s root in %s\n' "$2" "$deps_cache" >&2; exit 1; }
      printf '%s\n' "$dir" ;;
    *) printf 'usage: %s [root NAME]\n' "$0" >&2; exit 2 ;;
  esac
fi
