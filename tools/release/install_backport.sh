#!/usr/bin/env bash
# Installs packages from this Debian release's backports suite when they are missing, without
# changing the machine's apt sources: apt reads the backports index into a scratch folder of its
# own, from the mirror and with the keyring of the machine's own Debian source, downloads the
# package (checked against that signed index) and installs it with the machine's apt, which
# brings its dependencies from the usual suites.
#
#   tools/release/install_backport.sh PACKAGE...      as root
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
die() { printf 'install_backport: %s\n' "$*" >&2; exit 1; }
# shellcheck source=../deps/debian_sources.sh
. "$here/../deps/debian_sources.sh"

missing_packages() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      printf '%s\n' "$package"
  done
}

# The machine's own Debian archive and keyring (debian_sources.sh), and its backports suite.
find_backports() {
  local codename
  codename=$(. "$machine_etc/os-release" && printf '%s\n' "${VERSION_CODENAME-}")
  debian_mirror main "$1"
  suite=$codename-backports
}

install_from_backports() {
  local scratch options
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' RETURN
  mkdir -p "$scratch/parts" "$scratch/lists/partial" "$scratch/cache/archives/partial"
  find_backports "$scratch"
  printf 'installing from %s: %s\n' "$suite" "$*"
  printf 'deb %s%s %s main\n' "${mirror_keyring:+[signed-by=$mirror_keyring] }" "$mirror_uri" \
    "$suite" >"$scratch/sources.list"
  options=(-o "Dir::Etc::SourceList=$scratch/sources.list" -o "Dir::Etc::SourceParts=$scratch/parts"
    -o "Dir::State::Lists=$scratch/lists" -o "Dir::Cache=$scratch/cache"
    -o "APT::Sandbox::User=root")
  apt-get "${options[@]}" update -qq || die "apt-get update of $suite failed"
  (cd "$scratch" && apt-get "${options[@]}" download "${@/%//$suite}") ||
    die "$suite has no $*"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$scratch"/*.deb
}

mapfile -t wanted < <(missing_packages "$@")
((${#wanted[@]} == 0)) && exit 0
install_from_backports "${wanted[@]}"
