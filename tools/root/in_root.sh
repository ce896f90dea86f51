#!/usr/bin/env bash
# Runs a command inside a root made by debian_root.sh, in mount namespaces of its own: /dev,
# /proc and a fresh /tmp mounted, host folders bound where asked, and by default no network
# but the loopback interface.
#
#   tools/root/in_root.sh ROOT [--network] [--writable] [--bind DIR[:AT]]...
#                              [--read-only DIR[:AT]]... [--env NAME]... -- COMMAND [ARG...]
#                                                                            as root
#
# A folder is bound at its own path unless AT is given. --env hands over a variable of the
# caller's environment, where set; everything else starts from an empty one. The root is the
# same after a run as before it: what the command writes outside the bound folders, and the
# folders made to bind at, go to a throw-away layer, unless --writable (debian_root.sh
# installing packages). pivot_root rather than chroot: programs inside may make user
# namespaces, which the kernel refuses a chrooted one.
set -euo pipefail

root=${1:?usage: in_root.sh ROOT [options] -- COMMAND}
shift
network=false writable=false binds=() environment=()
while (($#)); do
  case $1 in
    --network) network=true ;;
    --writable) writable=true ;;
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
# shellcheck source=emulation.sh
. "$(dirname "${BASH_SOURCE[0]}")/emulation.sh"
debian_root_ready "$root" || { printf 'in_root: %s is no finished root\n' "$root" >&2; exit 1; }
# The root's lock, held shared for the run: debian_root.sh changes a root only while it holds
# the lock alone, and its own --writable runs are made under it.
if ! $writable; then
  exec 8>>"$root.lock"
  flock -s 8
fi

# Where the throw-away layer is mounted, in the namespace only; the folder itself is the host's.
layer=$(mktemp -d "${TMPDIR:-/tmp}/in-root.XXXXXX")
trap 'rmdir "$layer"' EXIT

isolate=(--net)
! $network || isolate=()
unshare --mount --propagation private "${isolate[@]}" bash -euc '
  root=$1 layer=$2 writable=$3 network=$4 count=$5 settings=$6; shift 6
  if ! $network; then
    ip link set lo up || { echo "in_root: cannot bring the loopback interface up" >&2; exit 1; }
  fi
  if $writable; then
    top=$root
    mount --bind "$top" "$top"
  else
    top=$layer/merged
    mount -t tmpfs tmpfs "$layer"
    mkdir "$layer/upper" "$layer/work" "$top"
    mount -t overlay overlay -o "lowerdir=$root,upperdir=$layer/upper,workdir=$layer/work" "$top"
  fi
  mount -t tmpfs tmpfs "$top/tmp"
  while ((count > 0)); do
    kind=$1 binding=$2; shift 2; count=$((count - 2))
    from=${binding%%:*} at=${binding#*:}
    mkdir -p "$top$at"
    mount --bind "$from" "$top$at"
    [[ $kind != --read-only ]] || mount -o remount,bind,ro "$top$at"
  done
  mount --rbind /dev "$top/dev"
  mount -t proc proc "$top/proc"
  cd "$top"
  mkdir -p mnt
  pivot_root . mnt
  exec chroot . /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive QEMU_CPU="$QEMU_CPU" "${@:1:settings}" \
    sh -c "umount -l /mnt && exec \"\$@\"" sh "${@:settings+1}"' \
  bash "$root" "$layer" "$writable" "$network" "${#binds[@]}" "${#environment[@]}" \
  "${binds[@]}" "${environment[@]}" "$@"
