"""A scratch folder whose path sorts on the other side of the toolchain's folder from a given
path: ld lays out a Windows program's import tables by the paths of the libraries it reads, so a
second build of the release there shows a layout that follows the checkout's path, whichever
side of /usr the checkout happens to be on. check_reproducible.sh and
tests/release/rebuild_elsewhere.py put their second build there.

Usage: scratch_across.py PATH   (prints the folder)
"""
import os
import sys

TOOLCHAIN = "/usr/lib/gcc"


def scratch_folder_across_the_toolchain(path):
    return "/var/tmp" if os.path.realpath(path) < TOOLCHAIN else "/tmp"


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__.split("\n\n")[1])
    print(scratch_folder_across_the_toolchain(sys.argv[1]))
