#!/usr/bin/env bash
# The packagers' build on Debian 13: fxtally configured with -DFXTALLY_USE_SYSTEM_LIBS=ON
# inside a minimal Debian 13 root, against that release's libcurl and OpenSSL; its unit and
# end-to-end suites (CTest), then the ClientHello of a quote run against the local server.
#
#   tests/trixie/packagers_build.sh [JOBS]      as root (debootstrap, chroot, mounts)
#
# The root is made and kept by tools/root/debian_root.sh (packages: tools/root/trixie.packages).
# The build is made anew every run, in a network namespace that has only the loopback
# interface: no check reaches another host.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
jobs=${1:-2}

log() { printf '[trixie] %s\n' "$*" >&2; }

started=$SECONDS
root=$("$source_dir/tools/root/debian_root.sh" trixie)
log "root ready in $((SECONDS - started)) s: $(cat "$root/etc/debian_version"), $(chroot "$root" \
  dpkg-query -W -f='${Package} ${Version}  ' libssl3t64 libcurl4t64 g++ 2>/dev/null)"

# The source read-only at /src, the build at /build: a folder of this machine's disk, for the
# root itself stays as it is.
build=$(mktemp -d /var/tmp/fxtally-trixie-build.XXXXXX)
trap 'rm -rf "$build"' EXIT
built=$SECONDS
"$source_dir/tools/root/in_root.sh" "$root" --read-only "$source_dir:/src" --bind "$build:/build" -- \
  sh /src/tests/trixie/build_and_test.sh "$jobs"
log "built and tested in $((SECONDS - built)) s; $((SECONDS - started)) s in all"
