"""Builds the release again from a copy of the sources in a folder of another name and length,
and compares its dist/ with DIST byte for byte.

Usage: rebuild_elsewhere.py DIST LINUX_RELEASE_BUILD JOBS

The copy holds the files git tracks, as they are in the working tree, and the untracked ones
it does not ignore, but no history: the first build's version label (FXTALLY_VERSION_LABEL)
and SOURCE_DATE_EPOCH are handed over. So every path of the checkout and of its build folders
differs, and the archives must not. `make release-check` does the same from two clean clones.

The copy goes on the other side of the toolchain's folder (/usr) from the checkout, in path
order: ld lays out a Windows program's import tables by the paths of the libraries it reads, so
a layout that follows the checkout's path fails here, not only on a machine whose folders
happen to sit elsewhere. When the archives differ, the sections of the programs that differ
are named (tools/release/first_difference.py).
"""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tools", "release"))
from first_difference import explain  # noqa: E402
from scratch_across import scratch_folder_across_the_toolchain  # noqa: E402


def copy_sources(destination):
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            cwd=SOURCE, capture_output=True, check=True).stdout
    for name in sorted(set(listed.decode().split("\0")) - {""}):
        source = os.path.join(SOURCE, name)
        if not os.path.lexists(source):
            continue  # deleted in the working tree
        target = os.path.join(destination, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.islink(source):
            os.symlink(os.readlink(source), target)
        else:
            shutil.copy2(source, target)  # with the mode: CMake runs build_deps.sh itself


def main():
    dist, linux_build, jobs = (os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]),
                               sys.argv[3])
    with open(os.path.join(linux_build, "version-label.txt"), encoding="utf-8") as f:
        label = f.read().strip()
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch:
        raise SystemExit("rebuild_elsewhere: SOURCE_DATE_EPOCH is not set")

    work = tempfile.mkdtemp(prefix="fxtally-rebuild-",
                            dir=scratch_folder_across_the_toolchain(SOURCE))
    copy = os.path.join(work, "sources-copied-to-a-longer-folder-name")
    copy_sources(copy)
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    env.update(FXTALLY_VERSION_LABEL=label, SOURCE_DATE_EPOCH=epoch)
    print(f"rebuild_elsewhere: make release in {copy}", flush=True)
    subprocess.run(["make", "-C", copy, "--no-print-directory", "release", f"JOBS={jobs}",
                    "DIST=dist"], env=env, check=True)

    rebuilt = os.path.join(copy, "dist")
    names = sorted(set(os.listdir(dist)) | set(os.listdir(rebuilt)))
    differing = [name for name in names
                 if not (os.path.isfile(os.path.join(dist, name))
                         and os.path.isfile(os.path.join(rebuilt, name))
                         and filecmp.cmp(os.path.join(dist, name), os.path.join(rebuilt, name),
                                         shallow=False))]
    if differing:
        print(f"rebuild_elsewhere: differ from {dist}: {', '.join(differing)}; "
              f"the copy stays in {copy}", file=sys.stderr)
        for name in differing:
            if os.path.isfile(os.path.join(dist, name)) and os.path.isfile(os.path.join(rebuilt, name)):
                for line in explain(os.path.join(dist, name), os.path.join(rebuilt, name)):
                    print(f"rebuild_elsewhere: {name}: {line}", file=sys.stderr)
        return 1
    shutil.rmtree(work)
    print(f"rebuild_elsewhere: {len(names)} files of {dist} rebuilt byte for byte")
    return 0


if __name__ == "__main__":
    sys.exit(main())
