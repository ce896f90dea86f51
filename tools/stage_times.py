"""Runs the stages of `make test` one after another and prints how long each took, with the
total, when they are done or one has failed.

Usage: stage_times.py MAKE [--beside STAGE] STAGE...   (the Makefile's `test` target calls it)

Each stage is `MAKE STAGE` with FXTALLY_STAGED=1 in its environment: the Makefile then leaves
out the prerequisites that an earlier stage has made already. The first stage that fails ends
the run with its exit status; its time is shown, and the stages after it as not run.

--beside STAGE runs STAGE at a lower priority beside the others, from the moment the first
one has passed: work that later stages need and that leaves the processors idle much of its
time (downloads, package installs). A stage that needs its work before it is done waits for
it, by the locks of that work. Its output is printed at the end; its row says "beside", and
its failure fails the run. A failing stage stops it.
"""
import os
import signal
import subprocess
import sys
import tempfile
import threading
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


class Beside:
    """A stage to run beside the others, in a process group of its own, once started."""

    def __init__(self, make, stage, env):
        self.command = ["nice", "-n", "10", make, "--no-print-directory", stage]
        self.stage, self.env = stage, env
        self.process = self.began = self.ended = None
        self.output = tempfile.TemporaryFile()

    def start(self):
        if self.process:
            return
        self.began = time.monotonic()
        self.process = subprocess.Popen(self.command, env=self.env, stdout=self.output,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        # Its time ends when it does, not when the stages next look at it.
        self.waiter = threading.Thread(target=self._wait)
        self.waiter.start()

    def _wait(self):
        self.process.wait()
        self.ended = time.monotonic()

    def failed(self):
        return self.ended is not None and self.process.returncode != 0

    def stop(self):
        if self.process and self.ended is None:
            os.killpg(self.process.pid, signal.SIGTERM)

    def finish(self, stop):
        """Its row and exit status, once it has ended; stopped first when STOP says so."""
        stopped = stop and self.ended is None
        if stopped:
            self.stop()
        self.waiter.join()
        self.output.seek(0)
        sys.stdout.write(self.output.read().decode(errors="replace"))
        outcome = "stopped" if stopped else "failed" if self.process.returncode else "passed"
        return ((f"{self.stage} (beside)", outcome, self.ended - self.began),
                0 if stopped else self.process.returncode)


def run_stages(make, stages, beside, env, rows):
    """Runs STAGES, appending their rows, and starts BESIDE (a Beside, not yet started) once the
    first has passed. The exit status of the first that failed, or 0."""
    status = 0
    for stage in stages:
        if status:
            rows.append((stage, "not run", None))
            continue
        began = time.monotonic()
        status = subprocess.run([make, "--no-print-directory", stage], env=env).returncode
        rows.append((stage, "failed" if status else "passed", time.monotonic() - began))
        if beside and not status:
            beside.start()
            # A failed beside stage ends the run as a failed stage would.
            if beside.failed():
                status = beside.process.returncode
    return status


def main():
    args = sys.argv[1:]
    beside = None
    if len(args) > 2 and args[1] == "--beside":
        beside = args[2]
        del args[1:3]
    if len(args) < 2:
        raise SystemExit(__doc__.split("\n\n")[1])
    make, stages = args[0], args[1:]
    env = dict(os.environ, FXTALLY_STAGED="1")
    beside = beside and Beside(make, beside, env)
    rows, started = [], time.monotonic()
    try:
        status = run_stages(make, stages, beside, env, rows)
    except BaseException:
        # Interrupted: the beside stage, in a session of its own, would go on alone.
        if beside:
            beside.stop()
        raise
    if beside and beside.process:
        row, beside_status = beside.finish(stop=bool(status))
        rows.append(row)
        status = status or beside_status
    print("\n".join(table(rows, time.monotonic() - started)), flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
