#!/usr/bin/env bash
# Installs packages from this Debian release's backports suite when they are missing, without
# changing the machine's apt sources: apt reads the backports index into a scratch folder of its
# own, from the mirror and with the keyring of the machine's own Debian source, downloads the
# package (checked against that signed index) and installs it with the machine's apt, which
# brings its dependencies from the usual suites.
#
#   tools/release/install_backport.sh PACKAGE...      as root
set -euo pipefail

die() { printf 'install_backport: %s\n' "$*" >&2; exit 1; }

missing_packages() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      printf '%s\n' "$package"
  done
}

# "URI KEYRING" of the machine's source for its own release, as apt itself lists it.
find_debian_source() {
  local codename uri
  codename=$(. /etc/os-release && printf '%s\n' "${VERSION_CODENAME-}")
  uri=$(apt-get --print-uris update 2>/dev/null |
    sed -n "s|^'\(.*/debian\)/dists/$codename/InRelease'.*|\1|p" | sed -n 1p)
  [[ -n $uri ]] || die "this machine's apt sources name no Debian archive for $codename"
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  [[ -f $keyring ]] || die "$keyring is missing (package debian-archive-keyring)"
  suite=$codename-backports mirror=$uri
}

install_from_backports() {
  local scratch options
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' RETURN
  mkdir -p "$scratch/parts" "$scratch/lists/partial" "$scratch/cache/archives/partial"
  printf 'deb [signed-by=%s] %s %s main\n' "$keyring" "$mirror" "$suite" >"$scratch/sources.list"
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
find_debian_source
printf 'installing from %s: %s\n' "$suite" "${wanted[*]}"
install_from_backports "${wanted[@]}"
