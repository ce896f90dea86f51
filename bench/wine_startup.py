"""Sizes of the stripped programs, and `fxtally.exe -author` under wine against a static C
program that writes the same bytes (bench/banner_plain.c).

Usage: wine_startup.py WINDOWS_BUILD LINUX_BUILD   (inside tests/windows/with_wine.sh)
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 40


def stripped_size(strip, program):
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, "stripped")
        subprocess.run([strip, "-o", copy, program], check=True)
        return os.path.getsize(copy)


def time_run(command, cwd):
    start = time.perf_counter()
    status = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
    if status != 0:
        sys.exit("%s exited with %d" % (" ".join(command), status))
    return time.perf_counter() - start


def main():
    windows_build, linux_build = map(os.path.abspath, sys.argv[1:3])
    for label, strip, program in (
            ("fxtally", "strip", os.path.join(linux_build, "fxtally")),
            ("fxtally.exe", "x86_64-w64-mingw32-strip", os.path.join(windows_build, "fxtally.exe"))):
        size = stripped_size(strip, program)
        print("%-12s stripped: %9d bytes (%.2f MiB)" % (label, size, size / 2**20))

    ours = [os.path.join(windows_build, "fxtally.exe"), "-author"]
    theirs = [os.path.join(windows_build, "bench", "banner_plain.exe")]
    time_run(["wine", *ours], windows_build)  # the first start loads the prefix's DLLs
    ours_times, theirs_times = [], []
    for _ in range(RUNS):  # alternating, so that machine noise hits both alike
        ours_times.append(time_run(["wine", *ours], windows_build))
        theirs_times.append(time_run(["wine", *theirs], windows_build))
    ours_median = statistics.median(ours_times) * 1000
    theirs_median = statistics.median(theirs_times) * 1000
    print("wine fxtally.exe -author, median of %d runs: %.1f ms" % (RUNS, ours_median))
    print("wine static C program, same bytes:          %.1f ms" % theirs_median)
    print("ratio: %.2f" % (ours_median / theirs_median))


if __name__ == "__main__":
    main()
