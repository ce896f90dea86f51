#!/usr/bin/env bash
# Writes an apt sources.list for the Debian suite the pins come from, with its updates and
# security suites, binary and source, from the Debian archives of this machine's apt sources
# (tools/deps/debian_sources.sh, as build_deps.sh finds them). deps-status and bump-pins run it.
#
#   tools/deps/debian13_sources.sh DIR   writes DIR/sources.list (and DIR/keyring.asc when the
#                                        machine's entry holds its key itself)
set -euo pipefail

here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)

die() { printf '[deps] error: %s\n' "$*" >&2; exit 1; }

[[ $# -eq 1 && -d $1 ]] || die "usage: $0 DIR"
dir=$1
# shellcheck source=debian_sources.sh
. "$here/debian_sources.sh"

# One suite's binary and source lines; the binary ones for this machine's architecture only.
suite_lines() {
  local uri=$1 keyring=$2 suite=$3 signed=
  [[ -z $keyring ]] || signed=" signed-by=$keyring"
  printf 'deb [arch=%s%s] %s %s main\n' "$(dpkg --print-architecture)" "$signed" "$uri" "$suite"
  printf 'deb-src %s%s %s main\n' "${signed:+[${signed# }] }" "$uri" "$suite"
}

{
  debian_mirror main "$dir"
  suite_lines "$mirror_uri" "$mirror_keyring" "$pins_suite"
  suite_lines "$mirror_uri" "$mirror_keyring" "$pins_suite-updates"
  # The security suite from the machine's own security entry: a mirror need not serve it
  # beside the main archive.
  debian_mirror security "$dir"
  suite_lines "$mirror_uri" "$mirror_keyring" "$pins_suite-security"
} >"$dir/sources.list.new"
mv -- "$dir/sources.list.new" "$dir/sources.list"
