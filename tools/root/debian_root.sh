#!/usr/bin/env bash
# Makes a minimal Debian root of one release with debootstrap, once, from the Debian mirror of
# this machine's apt sources, and keeps it beside the dependency cache; installs the packages
# of its list, each at its pinned version where the list gives one, and checks them.
#
#   tools/root/debian_root.sh NAME [ARCH]   as root; prints the root's path (the only line on stdout)
#
# NAME is a Debian suite, or SUITE-PURPOSE for a second root of that suite with another list.
# ARCH is a Debian architecture, this machine's by default. A root of another one (arm64) is
# made by debootstrap's foreign first stage and finished under emulation (qemu-user-static,
# registered by register_emulation.sh); everything in it then runs emulated.
# The list is tools/root/NAME.packages (NAME-ARCH.packages for another architecture): one
# package a line, "name" or "name version". A root whose pinned packages differ (the mirror
# moved on, or a hand-made change) fails with the difference, so that two machines compile in
# the same root; a changed list makes the root anew. The root lies in the dependency cache
# (tools/deps/deps_cache.sh), named as its list is; runs in it (in_root.sh) hold its lock
# shared, and it is changed only under the lock held alone.
# FXTALLY_ROOT_MIRROR names another Debian mirror to make it from.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root_name=${1:?usage: debian_root.sh NAME [ARCH]}
suite=${root_name%%-*}
native=$(dpkg --print-architecture)
arch=${2:-$native}
# A foreign root is named with its architecture.
[[ $arch == "$native" ]] || root_name=$root_name-$arch
list=$here/$root_name.packages
# shellcheck source=../deps/deps_cache.sh
. "$here/../deps/deps_cache.sh"
# shellcheck source=../deps/debian_sources.sh
. "$here/../deps/debian_sources.sh"
# shellcheck source=emulation.sh
. "$here/emulation.sh"
cache=$deps_cache
root=$(debian_root_dir "$root_name")

log() { printf '[%s] %s\n' "$root_name" "$*" >&2; }
die() { printf '[%s] error: %s\n' "$root_name" "$*" >&2; exit 1; }

[[ -f $list ]] || die "no package list $list"
[[ $(id -u) -eq 0 ]] || die "run as root: debootstrap, chroot and mounts need it"
for tool in debootstrap unshare chroot pivot_root flock ip /usr/lib/apt/apt-helper; do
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

# A release that has left long-term support moves from the mirrors to Debian's archive of old
# releases: say so, rather than let debootstrap fail on its own words.
check_suite_on_mirror() {
  local release=$mirror/dists/$suite/Release errors
  errors=$(/usr/lib/apt/apt-helper download-file "$release" "$cache/$root_name-Release" 2>&1) && return
  die "cannot read $release: $(grep '^E:' <<<"$errors" | head -n 1)
  If Debian $suite has left the mirrors for the archive of old releases, point this at a
  mirror of that archive: FXTALLY_ROOT_MIRROR=URL (a URL ending in /debian, as in an apt
  sources line), in the environment of make or of this script."
}

make_root() {
  local started=$SECONDS log=$cache/$root_name-debootstrap.log
  rm -rf "$root" "$root.partial"
  check_suite_on_mirror
  if [[ $arch == "$native" ]]; then
    log "debootstrap --variant=minbase $suite from $mirror"
    debootstrap --variant=minbase "$suite" "$root.partial" "$mirror" >"$log" 2>&1 ||
      die "debootstrap failed; see $log"
  else
    "$here/register_emulation.sh" "$arch"
    log "debootstrap --variant=minbase --arch=$arch --foreign $suite from $mirror, then the rest emulated"
    debootstrap --variant=minbase --arch="$arch" --foreign "$suite" "$root.partial" "$mirror" \
      >"$log" 2>&1 || die "debootstrap's first stage failed; see $log"
    unshare --mount --propagation private chroot "$root.partial" \
      /debootstrap/debootstrap --second-stage >>"$log" 2>&1 ||
      die "debootstrap's second stage failed under emulation; see $log"
  fi
  touch "$root.partial/$debian_root_marker"
  mv "$root.partial" "$root"
  log "root made in $((SECONDS - started)) s"
}

# The main suite alone: its packages no longer change once a release is archived, where a
# security suite's would move the pins.
install_packages() {
  printf 'deb %s %s main\n' "$mirror" "$suite" >"$root/etc/apt/sources.list"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  if ((${#wanted[@]})); then
    log "installing ${wanted[*]}"
    # A package named NAME:ARCH is another architecture's (multiarch): dpkg must know it first.
    "$here/in_root.sh" "$root" --network --writable -- sh -c \
      'for arch in $(printf "%s\n" "$@" | sed -n "s/^[^=]*:\([a-z0-9]*\)\(=.*\)\{0,1\}$/\1/p" | sort -u); do
         dpkg --add-architecture "$arch"
       done
       apt-get update -qq && apt-get install -y -qq --no-install-recommends --allow-downgrades "$@"' \
      sh "${wanted[@]}" >"$cache/$root_name-packages.log" 2>&1 ||
      die "apt-get in the root failed (is a pinned version of $list gone from the mirror?); see $cache/$root_name-packages.log"
  fi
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

root_is_made() {
  debian_root_ready "$root" && [[ -e $root/.packages && $(cat "$root/.packages") == "${wanted[*]}" ]]
}

mkdir -p "$cache"
exec 9>>"$root.lock"
flock -s 9
read_list
# Even a finished foreign root runs nothing without its emulation registered.
[[ $arch == "$native" ]] || "$here/register_emulation.sh" "$arch"
if ! root_is_made; then
  # Alone in it, once every run in the old root has ended; made anew, so that a package the
  # list no longer names leaves too.
  flock 9
  if ! root_is_made; then
    if [[ -n ${FXTALLY_ROOT_MIRROR-} ]]; then mirror=${FXTALLY_ROOT_MIRROR%/}; else find_mirror; fi
    make_root
    install_packages
  fi
  flock -s 9
fi
check_pins
printf '%s\n' "$root"
