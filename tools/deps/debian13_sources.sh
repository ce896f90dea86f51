#!/usr/bin/env bash
# Writes apt's source lines for the Debian suite the pins come from, with its updates and
# security suites, from the Debian archives of this machine's apt sources
# (tools/deps/debian_sources.sh, as build_deps.sh finds them). deps-status and bump-pins run it.
#
#   tools/deps/debian13_sources.sh DIR   writes DIR/sources.list (the source indexes),
#                                        DIR/binaries.list (the binary ones, for a rare
#                                        fallback) and DIR/keyring.asc when the machine's
#                                        entry holds its key itself
set -euo pipefail

here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)

die() { printf '[deps] error: %s\n' "$*" >&2; exit 1; }

[[ $# -eq 1 && -d $1 ]] || die "usage: $0 DIR"
dir=$1
# shellcheck source=debian_sources.sh
. "$here/debian_sources.sh"

# "URI KEYRING SUITE" of the three suites.
suites() {
  debian_mirror main "$dir"
  printf '%s %s %s\n' "$mirror_uri" "$mirror_keyring" "$pins_suite" \
    "$mirror_uri" "$mirror_keyring" "$pins_suite-updates"
  # The security suite from the machine's own security entry: a mirror need not serve it
  # beside the main archive.
  debian_mirror security "$dir"
  printf '%s %s %s\n' "$mirror_uri" "$mirror_keyring" "$pins_suite-security"
}

# Source lines, or binary lines for this machine's architecture only.
lines() {
  local kind=$1 uri keyring suite
  while read -r uri keyring suite; do
    [[ $suite ]] || { suite=$keyring keyring=; }
    if [[ $kind == deb ]]; then
      printf 'deb [arch=%s%s] %s %s main\n' "$arch" "${keyring:+ signed-by=$keyring}" "$uri" "$suite"
    else
      printf 'deb-src %s%s %s main\n' "${keyring:+[signed-by=$keyring] }" "$uri" "$suite"
    fi
  done <<<"$listed"
}

arch=$(dpkg --print-architecture)
listed=$(suites)
lines deb-src >"$dir/sources.list.new"
lines deb >"$dir/binaries.list.new"
mv -- "$dir/sources.list.new" "$dir/sources.list"
mv -- "$dir/binaries.list.new" "$dir/binaries.list"
