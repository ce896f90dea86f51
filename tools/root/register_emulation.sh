#!/usr/bin/env bash
# Lets this machine run programs of another architecture: registers Debian's qemu-user-static
# for it with the kernel's binfmt_misc, unless it is registered already. A machine that cannot
# (no binfmt_misc, not root) fails here, loudly, rather than letting a check of a foreign
# program pass without running it.
#
#   tools/root/register_emulation.sh ARCH      as root; ARCH is a Debian architecture (arm64)
set -euo pipefail

arch=${1:?usage: register_emulation.sh ARCH}
binfmt=/proc/sys/fs/binfmt_misc

die() { printf '[emulation] error: %s\n' "$*" >&2; exit 1; }

qemu_name() {
  case $1 in
    arm64) echo aarch64 ;;
    *) die "no emulation known for the architecture $1" ;;
  esac
}

mount_binfmt() {
  [[ -e $binfmt/register ]] && return
  [[ -d $binfmt ]] ||
    die "this kernel has no binfmt_misc ($binfmt is missing): $arch programs cannot run here"
  mount -t binfmt_misc binfmt_misc "$binfmt" ||
    die "binfmt_misc cannot be mounted at $binfmt (a container without it?):" \
      "$arch programs cannot run here"
}

register() {
  local name=$1 rule=/usr/lib/binfmt.d/qemu-$1.conf
  [[ -f $rule ]] || die "$rule is missing (apt-get install qemu-user-static)"
  if [[ -e $binfmt/qemu-$name ]]; then
    grep -qx enabled "$binfmt/qemu-$name" || echo 1 >"$binfmt/qemu-$name"
    return
  fi
  # The rule's F flag opens the emulator now, so it also runs inside roots that lack it.
  cat "$rule" >"$binfmt/register" || die "the kernel refused the binfmt_misc rule $rule"
}

name=$(qemu_name "$arch")
[[ $(id -u) -eq 0 ]] || die "run as root: binfmt_misc takes rules from root only"
mount_binfmt
register "$name"
grep -qx enabled "$binfmt/qemu-$name" || die "binfmt_misc holds qemu-$name but it is not enabled"
