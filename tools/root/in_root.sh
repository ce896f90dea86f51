#!/usr/bin/env bash
# Runs a command inside a root made by debian_root.sh, in mount namespaces of its own: /dev,
# /proc and a fresh /tmp mounted, host folders bound where asked, and by default no network
# but the loopback interface.
#
#   tools/root/in_root.sh ROOT [--network] [--bind DIR[:AT]]... [--read-only DIR[:AT]]...
#                              [--env NAME]... -- COMMAND [ARG...]      as root
#
# A folder is bound at its own path unless AT is given. --env hands over a variable of the
# caller's environment, where set; everything else starts from an empty one. pivot_root rather
# than chroot: programs inside may make user namespaces, which the kernel refuses a chrooted one.
set -euo pipefail

root=${1:?usage: in_root.sh ROOT [options] -- COMMAND}
shift
network=false binds=() environment=()
while (($#)); do
  case $1 in
    --network) network=true ;;
    --bind | --read-only) binds+=("$1" "$2"); shift ;;
    --env) [[ -z ${!2+x} ]] || environment+=("$2=${!2}"); shift ;;
    --) shift; break ;;
    *) printf 'in_root: unknown option %s\n' "$1" >&2; exit 2 ;;
  esac
  shift
done
(($#)) || { printf 'in_root: no command\n' >&2; exit 2; }
# shellcheck source=../deps/deps_cache.sh
. "$(dirname "${BASH_SOURCE[0]}")/../deps/deps_cache.sh"
debian_root_ready "$root" || { printf 'in_root: %s is no finished root\n' "$root" >&2; exit 1; }

isolate=(--net)
! $network || isolate=()
unshare --mount --propagation private "${isolate[@]}" bash -ec '
  root=$1 count=$2 settings=$3; shift 3
  ip link set lo up 2>/dev/null || true
  mount --bind "$root" "$root"
  mount -t tmpfs tmpfs "$root/tmp"
  while ((count > 0)); do
    kind=$1 binding=$2; shift 2; count=$((count - 2))
    from=${binding%%:*} at=${binding#*:}
    mkdir -p "$root$at"
    mount --bind "$from" "$root$at"
    [[ $kind != --read-only ]] || mount -o remount,bind,ro "$root$at"
  done
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  cd "$root"
  mkdir -p mnt
  pivot_root . mnt
  exec chroot . /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "${@:1:settings}" \
    sh -c "umount -l /mnt && exec \"\$@\"" sh "${@:settings+1}"' \
  bash "$root" "${#binds[@]}" "${#environment[@]}" "${binds[@]}" "${environment[@]}" "$@"
