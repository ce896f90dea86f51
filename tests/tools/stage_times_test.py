"""stage_times.py: every stage's outcome and time in the table, the failing one's too, the
stages after a failure not run, and the failing stage's exit status kept; a stage beside the
others started after the first, its output and row shown, its failure failing the run, and
stopped when another stage fails.

Usage: stage_times_test.py
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUNNER = os.path.join(SOURCE, "tools", "stage_times.py")
# A stand-in for make: records each stage it is asked for, with whether it was told that it
# runs as a stage; fails "broken" with status 3 and "beside-broken" with 4, saying why, and a
# beside stage that begins before the stage "first" with 9; lets "beside-slow" run until it is
# stopped, and "wait" until a beside stage has begun.
FAKE_MAKE = """#!/bin/sh
shift  # --no-print-directory
here=$(dirname "$0")
case $1 in beside-*) grep -q '^first ' "$here/called" || exit 9 ;; esac
echo "$1 ${FXTALLY_STAGED-unset}" >>"$here/called"
case $1 in
  broken) exit 3 ;;
  beside-quick) echo "the beside stage's work" ;;
  beside-broken) echo "the beside stage says why"; exit 4 ;;
  beside-slow) touch "$here/began"; exec sleep 60 ;;
  wait) while [ ! -e "$here/began" ]; do sleep 0.05; done ;;
esac
"""


def run(stages, beside=None):
    with tempfile.TemporaryDirectory() as work:
        make = os.path.join(work, "make")
        with open(make, "w", encoding="utf-8") as f:
            f.write(FAKE_MAKE)
        os.chmod(make, 0o755)
        options = ["--beside", beside] if beside else []
        result = subprocess.run([sys.executable, RUNNER, make, *options, *stages],
                                capture_output=True, text=True, timeout=30)
        with open(os.path.join(work, "called"), encoding="utf-8") as f:
            called = sorted(f.read().splitlines())
    rows = {}
    for line in result.stdout.splitlines():
        fields = line.split()
        if fields and fields[0] in (*stages, "total"):
            rows[fields[0]] = fields[1:]
        elif beside and line.startswith(f"{beside} (beside) "):
            rows[beside] = fields[2:]
    return result.returncode, called, rows, result.stdout


class StageTimes(unittest.TestCase):
    def test_every_stage_passes(self):
        status, called, rows, _ = run(["first", "second"])
        self.assertEqual(status, 0)
        self.assertEqual(called, ["first 1", "second 1"])
        for stage in ("first", "second"):
            self.assertEqual(rows[stage][0], "passed")
            self.assertRegex(rows[stage][1], r"^\d+:\d\d$")
        self.assertRegex(rows["total"][0], r"^\d+:\d\d$")

    def test_a_failing_stage_shows_its_time_and_stops_the_rest(self):
        status, called, rows, _ = run(["first", "broken", "last"])
        self.assertEqual(status, 3)
        self.assertEqual(called, ["broken 1", "first 1"])
        self.assertEqual(rows["broken"][0], "failed")
        self.assertTrue(re.fullmatch(r"\d+:\d\d", rows["broken"][1]), rows["broken"])
        self.assertEqual(rows["last"], ["not", "run"])
        self.assertIn("total", rows)

    def test_a_stage_beside_the_others(self):
        status, called, rows, output = run(["first", "last"], beside="beside-quick")
        self.assertEqual(status, 0)
        self.assertEqual(called, ["beside-quick 1", "first 1", "last 1"])
        self.assertEqual(rows["beside-quick"][0], "passed")
        self.assertIn("the beside stage's work\n", output)

    def test_a_failing_stage_beside_fails_the_run_with_its_output(self):
        status, _, rows, output = run(["first", "second"], beside="beside-broken")
        self.assertEqual(status, 4)
        self.assertEqual(rows["beside-broken"][0], "failed")
        self.assertRegex(rows["beside-broken"][1], r"^\d+:\d\d$")
        self.assertIn("the beside stage says why\n", output)

    def test_a_failing_stage_stops_the_one_beside(self):
        status, _, rows, _ = run(["first", "wait", "broken"], beside="beside-slow")
        self.assertEqual(status, 3)
        self.assertEqual(rows["beside-slow"][0], "stopped")


if __name__ == "__main__":
    unittest.main(verbosity=2)
