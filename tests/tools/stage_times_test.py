"""stage_times.py: every stage's outcome and time in the table, the failing one's too, the
stages after a failure not run, and the failing stage's exit status kept.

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
# runs as a stage, and fails the stage named "broken" with status 3.
FAKE_MAKE = """#!/bin/sh
shift  # --no-print-directory
echo "$1 ${FXTALLY_STAGED-unset}" >>"$(dirname "$0")/called"
[ "$1" != broken ] || exit 3
"""


def run(stages):
    with tempfile.TemporaryDirectory() as work:
        make = os.path.join(work, "make")
        with open(make, "w", encoding="utf-8") as f:
            f.write(FAKE_MAKE)
        os.chmod(make, 0o755)
        result = subprocess.run([sys.executable, RUNNER, make, *stages], capture_output=True,
                                text=True)
        with open(os.path.join(work, "called"), encoding="utf-8") as f:
            called = f.read().splitlines()
    rows = {}
    for line in result.stdout.splitlines():
        fields = line.split()
        if fields and fields[0] in (*stages, "total"):
            rows[fields[0]] = fields[1:]
    return result.returncode, called, rows


class StageTimes(unittest.TestCase):
    def test_every_stage_passes(self):
        status, called, rows = run(["first", "second"])
        self.assertEqual(status, 0)
        self.assertEqual(called, ["first 1", "second 1"])
        for stage in ("first", "second"):
            self.assertEqual(rows[stage][0], "passed")
            self.assertRegex(rows[stage][1], r"^\d+:\d\d$")
        self.assertRegex(rows["total"][0], r"^\d+:\d\d$")

    def test_a_failing_stage_shows_its_time_and_stops_the_rest(self):
        status, called, rows = run(["first", "broken", "last"])
        self.assertEqual(status, 3)
        self.assertEqual(called, ["first 1", "broken 1"])
        self.assertEqual(rows["broken"][0], "failed")
        self.assertTrue(re.fullmatch(r"\d+:\d\d", rows["broken"][1]), rows["broken"])
        self.assertEqual(rows["last"], ["not", "run"])
        self.assertIn("total", rows)


if __name__ == "__main__":
    unittest.main(verbosity=2)
