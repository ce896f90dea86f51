"""Runs the stages of `make test` one after another and prints how long each took, with the
total, when they are done or one has failed.

Usage: stage_times.py MAKE STAGE...   (the Makefile's `test` target calls it)

Each stage is `MAKE STAGE` with FXTALLY_STAGED=1 in its environment: the Makefile then leaves
out the prerequisites that an earlier stage has made already. The first stage that fails ends
the run with its exit status; its time is shown, and the stages after it as not run.
"""
import os
import subprocess
import sys
import time


def duration(seconds):
    minutes, seconds = divmod(round(seconds), 60)
    return f"{minutes}:{seconds:02d}"


def table(rows, total):
    """The lines of the table: (stage, outcome, seconds or None) rows, then the total."""
    width = max(len("total"), *(len(stage) for stage, _, _ in rows))
    lines = [f"{'stage':<{width}}  {'outcome':<7}  {'time':>6}"]
    for stage, outcome, seconds in rows:
        shown = "" if seconds is None else duration(seconds)
        lines.append(f"{stage:<{width}}  {outcome:<7}  {shown:>6}")
    lines.append(f"{'total':<{width}}  {'':<7}  {duration(total):>6}")
    return lines


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__.split("\n\n")[1])
    make, stages = sys.argv[1], sys.argv[2:]
    env = dict(os.environ, FXTALLY_STAGED="1")
    rows, status, started = [], 0, time.monotonic()
    for stage in stages:
        if status:
            rows.append((stage, "not run", None))
            continue
        began = time.monotonic()
        status = subprocess.run([make, "--no-print-directory", stage], env=env).returncode
        rows.append((stage, "failed" if status else "passed", time.monotonic() - began))
    print("\n".join(table(rows, time.monotonic() - started)), flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
