#!/usr/bin/env bash
# Makes a minimal Debian root of one release with debootstrap, once, from the Debian mirror of
# this machine's apt sources, and keeps it beside the dependency cache; installs the packages
# of its list, each at its pinned version where the list gives one, and checks them.
#
#   tools/root/debian_root.sh SUITE      as root; prints the root's path (the only line on stdout)
#
# The list is tools/root/SUITE.packages: one package a line, "name" or "name version". A root
# whose pinned packages differ (the mirror moved on, or a hand-made change) fails with the
# difference, so that two machines compile in the same root. The root lies in the dependency
# cache (tools/deps/deps_cache.sh).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
suite=${1:?usage: debian_root.sh SUITE}
list=$here/$suite.packages
# shellcheck source=../deps/deps_cache.sh
. "$here/../deps/deps_cache.sh"
# shellcheck source=../deps/debian_sources.sh
. "$here/../deps/debian_sources.sh"
cache=$deps_cache
root=$(debian_root_dir "$suite")

log() { printf '[%s] %s\n' "$suite" "$*" >&2; }
die() { printf '[%s] error: %s\n' "$suite" "$*" >&2; exit 1; }

[[ -f $list ]] || die "no package list $list"
[[ $(id -u) -eq 0 ]] || die "run as root: debootstrap, chroot and mounts need it"
for tool in debootstrap unshare chroot pivot_root flock ip; do
  command -v "$tool" >/dev/null || die "$tool is missing (install debootstrap iproute2 util-linux)"
done

# "name" or "name=version" for apt, and "name version" for the check, from the list.
read_list() {
  local name version extra
  wanted=() pinned=()
  while read -r name version extra; do
    [[ -z $name || $name == \#* ]] && continue
    [[ -z $extra ]] || die "$list: expected 'name' or 'name version', got '$name $version $extra'"
    wanted+=("$name${version:+=$version}")
    [[ -z $version ]] || pinned+=("$name $version")
  done <"$list"
}

# The machine's own Debian archive, as its apt sources name it (either format).
find_mirror() {
  local scratch
  scratch=$(mktemp -d)
  debian_mirror main "$scratch"
  rm -rf "$scratch"
  mirror=$mirror_uri
}

make_root() {
  local started=$SECONDS
  rm -rf "$root" "$root.partial"
  log "debootstrap --variant=minbase $suite from $mirror"
  debootstrap --variant=minbase "$suite" "$root.partial" "$mirror" >"$cache/$suite-debootstrap.log" 2>&1 ||
    die "debootstrap failed; see $cache/$suite-debootstrap.log"
  touch "$root.partial/$debian_root_marker"
  mv "$root.partial" "$root"
  log "root made in $((SECONDS - started)) s"
}

# The main suite alone: its packages no longer change once a release is archived, where a
# security suite's would move the pins.
install_packages() {
  printf 'deb %s %s main\n' "$mirror" "$suite" >"$root/etc/apt/sources.list"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  log "installing ${wanted[*]}"
  # A package named NAME:ARCH is another architecture's (multiarch): dpkg must know it first.
  "$here/in_root.sh" "$root" --network -- sh -c \
    'for arch in $(printf "%s\n" "$@" | sed -n "s/^[^=]*:\([a-z0-9]*\)\(=.*\)\{0,1\}$/\1/p" | sort -u); do
       dpkg --add-architecture "$arch"
     done
     apt-get update -qq && apt-get install -y -qq --no-install-recommends --allow-downgrades "$@"' \
    sh "${wanted[@]}" >"$cache/$suite-packages.log" 2>&1 ||
    die "apt-get in the root failed (is a pinned version of $list gone from the mirror?); see $cache/$suite-packages.log"
  printf '%s\n' "${wanted[*]}" >"$root/.packages"
}

check_pins() {
  local entry name version got native bad=()
  native=$(chroot "$root" dpkg --print-architecture)
  for entry in "${pinned[@]}"; do
    name=${entry% *} version=${entry#* }
    # A name without an architecture is the root's own (or "all"), not another one's copy.
    [[ $name == *:* ]] || name=$name:$native
    got=$(chroot "$root" dpkg-query -W -f='${Version}' "$name" 2>/dev/null ||
      chroot "$root" dpkg-query -W -f='${Version}' "${name%:*}:all" 2>/dev/null || true)
    [[ $got == "$version" ]] || bad+=("$name ${got:-missing}, pinned $version")
  done
  ((${#bad[@]} == 0)) || die "the root $root does not match $list: ${bad[*]}"
}

mkdir -p "$cache"
exec 9>"$cache/$suite-root.lock"
flock 9
read_list
if ! debian_root_ready "$root" || [[ $(cat "$root/.packages" 2>/dev/null) != "${wanted[*]}" ]]; then
  find_mirror
  debian_root_ready "$root" || make_root
  install_packages
fi
check_pins
printf '%s\n' "$root"
