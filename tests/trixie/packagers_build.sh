#!/usr/bin/env bash
# The packagers' build on Debian 13: fxtally configured with -DFXTALLY_USE_SYSTEM_LIBS=ON
# inside a minimal Debian 13 root, against that release's libcurl and OpenSSL; its unit and
# end-to-end suites (CTest), then the ClientHello of a quote run against the local server.
#
#   tests/trixie/packagers_build.sh [JOBS]      as root (debootstrap, chroot, mounts)
#
# The root is made once by debootstrap from the Debian mirror of this machine's apt sources
# and kept in $FXTALLY_DEPS_CACHE/trixie-root (default ~/.cache/fxtally-deps); each run
# installs what is missing from its package list. The build is made anew every run, in a
# network namespace that has only the loopback interface: no check reaches another host.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
jobs=${1:-2}
cache=${FXTALLY_DEPS_CACHE:-${HOME:?neither FXTALLY_DEPS_CACHE nor HOME is set}/.cache/fxtally-deps}
root=$cache/trixie-root
# What building and testing needs: the compilers and CMake, Debian 13's libcurl and OpenSSL,
# GoogleTest, Python and the openssl command for the test server and its certificates, gdb
# for the whole-program check of a crash-free closed pipe.
packages=(cmake make g++ libcurl4-openssl-dev libssl-dev libgtest-dev googletest zlib1g-dev
  python3 openssl gdb)

log() { printf '[trixie] %s\n' "$*" >&2; }
die() { printf '[trixie] error: %s\n' "$*" >&2; exit 1; }

[[ $(id -u) -eq 0 ]] || die "run as root: debootstrap, chroot and mounts need it"
for tool in debootstrap unshare chroot pivot_root flock ip; do
  command -v "$tool" >/dev/null || die "$tool is missing (make test-trixie installs it)"
done
started=$SECONDS
mkdir -p "$cache"
exec 9>"$cache/trixie-root.lock"
flock 9

# The machine's own Debian archive, as apt reads it from its sources (either format).
codename=$(. /etc/os-release && printf '%s\n' "${VERSION_CODENAME-}")
mirror=$(apt-get --print-uris update 2>/dev/null |
  sed -n "s|^'\(.*/debian\)/dists/$codename/InRelease'.*|\1|p" | sed -n 1p)
[[ -n $mirror ]] || die "this machine's apt sources name no Debian archive for $codename"

# Runs a command inside the root with /dev and /proc mounted, in a mount namespace.
in_root() {
  unshare --mount --propagation private sh -ec '
    root=$1; shift
    mount --rbind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
      DEBIAN_FRONTEND=noninteractive "$@"' sh "$root" "$@"
}

if [[ ! -e $root/.complete ]]; then
  rm -rf "$root" "$root.partial"
  log "debootstrap --variant=minbase trixie from $mirror"
  debootstrap --variant=minbase trixie "$root.partial" "$mirror" >"$cache/trixie-debootstrap.log" 2>&1 ||
    die "debootstrap failed; see $cache/trixie-debootstrap.log"
  touch "$root.partial/.complete"
  mv "$root.partial" "$root"
  log "root made in $((SECONDS - started)) s"
fi

# The mirror and name service of today, whatever they were when the root was made.
printf 'deb %s trixie main\n' "$mirror" >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
if [[ $(cat "$root/.packages" 2>/dev/null) != "${packages[*]}" ]]; then
  log "installing ${packages[*]}"
  in_root sh -c 'apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@"' sh \
    "${packages[@]}" >"$cache/trixie-packages.log" 2>&1 ||
    die "apt-get in the root failed; see $cache/trixie-packages.log"
  printf '%s\n' "${packages[*]}" >"$root/.packages"
fi
log "root ready in $((SECONDS - started)) s: $(cat "$root/etc/debian_version"), $(in_root dpkg-query -W \
  -f='${Package} ${Version}  ' libssl3t64 libcurl4t64 g++ 2>/dev/null)"

# The source read-only at /src, the build at /build (on the root's disk), no network but
# the loopback interface. pivot_root rather than chroot: the whole-program checks cut
# themselves off in user namespaces, which the kernel refuses to a chrooted process.
rm -rf "$root/build"
mkdir -p "$root/src" "$root/build"
built=$SECONDS
unshare --mount --net --propagation private sh -ec '
  root=$1 source=$2 jobs=$3
  ip link set lo up
  mount --bind "$root" "$root"
  mount --bind "$source" "$root/src"
  mount -o remount,bind,ro "$root/src"
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  mount -t tmpfs tmpfs "$root/tmp"
  cd "$root"
  pivot_root . mnt
  exec chroot . env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    sh -c "umount -l /mnt && exec sh /src/tests/trixie/build_and_test.sh $jobs"' \
  sh "$root" "$source_dir" "$jobs"
log "built and tested in $((SECONDS - built)) s; $((SECONDS - started)) s in all"
