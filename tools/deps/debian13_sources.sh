#!/usr/bin/env bash
# Writes an apt sources.list for the Debian suite the pins come from, with its updates and
# security suites, binary and source, from the Debian mirror of this machine's apt sources,
# found as build_deps.sh finds it. deps-status and bump-pins run it.
#
#   tools/deps/debian13_sources.sh DIR   writes DIR/sources.list (and DIR/keyring.asc when the
#                                        machine's entry holds its key itself)
set -euo pipefail

here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
build_deps=$here/build_deps.sh

log() { printf '[deps] %s\n' "$*" >&2; }
die() { printf '[deps] error: %s\n' "$*" >&2; exit 1; }

[[ $# -eq 1 && -d $1 ]] || die "usage: $0 DIR"
dir=$1

# build_deps.sh's own bytes key the dependency cache, so its mirror look-up is read out of it
# here rather than moved into a shared file: the same mirror, and no rebuild of the stack.
load_build_deps_function() {
  local body
  body=$(awk -v start="$1() {" '$0 == start { on = 1 } on { print } on && $0 == "}" { exit }' \
    "$build_deps")
  [[ -n $body ]] || die "$build_deps defines no function $1"
  eval "$body"
}

pinned_suite() {
  local found
  found=$(sed -n 's/^suite=\([a-z]*\)$/\1/p' "$build_deps")
  [[ -n $found ]] || die "$build_deps sets no suite"
  printf '%s\n' "$found"
}

# Expands build_deps.sh's one deb-src line into binary and source lines for the suite, its
# updates, and its security suite, which Debian's mirrors serve beside the main archive.
write_all_suites() {
  local line=$1 arch options uri rest
  arch=$(dpkg --print-architecture)
  [[ $line =~ ^deb-src\ (\[signed-by=([^]]*)\]\ )?([^ ]+)\ ([^ ]+)\ main$ ]] ||
    die "unexpected line from build_deps.sh: $line"
  options=${BASH_REMATCH[2]:+ signed-by=${BASH_REMATCH[2]}}
  uri=${BASH_REMATCH[3]}
  for rest in "$uri $suite" "$uri $suite-updates" "$uri-security $suite-security"; do
    printf 'deb [arch=%s%s] %s main\n' "$arch" "$options" "$rest"
    printf 'deb-src %s%s main\n' "${options:+[${options# }] }" "$rest"
  done
}

suite=$(pinned_suite)
load_build_deps_function debian_entries
load_build_deps_function write_scratch_sources
write_scratch_sources "$dir"
write_all_suites "$(cat "$dir/sources.list")" >"$dir/sources.list.new"
mv -- "$dir/sources.list.new" "$dir/sources.list"
