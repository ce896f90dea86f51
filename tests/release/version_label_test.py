"""The version rule (cmake/VersionLabel.cmake) over a throw-away git history: the label of each
build, and that dpkg orders the labels as the commits follow each other.

Usage: version_label_test.py [unittest arguments]
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tools", "release"))
import deb  # noqa: E402

RULE = os.path.join(SOURCE, "cmake", "VersionLabel.cmake")
GIT_IDENTITY = {"GIT_AUTHOR_NAME": "t", "GIT_AUTHOR_EMAIL": "t@example.invalid",
                "GIT_COMMITTER_NAME": "t", "GIT_COMMITTER_EMAIL": "t@example.invalid",
                "GIT_CONFIG_GLOBAL": "/dev/null", "GIT_CONFIG_SYSTEM": "/dev/null"}


class History:
    """A git repository in a temporary folder, and the rule's answer for its state."""

    def __init__(self, folder):
        self.folder = folder
        self.env = {k: v for k, v in os.environ.items() if k != "FXTALLY_VERSION_LABEL"}
        self.env.update(GIT_IDENTITY)
        self.git("init", "-q")
        self.wrapper = os.path.join(folder, ".git", "label.cmake")
        with open(self.wrapper, "w", encoding="utf-8") as f:
            f.write(f'include("{RULE}")\nmessage(STATUS "tweak=${{FXTALLY_VERSION_TWEAK}}")\n')

    def git(self, *args):
        return subprocess.run(["git", *args], cwd=self.folder, env=self.env, check=True,
                              capture_output=True, text=True).stdout.strip()

    def commit(self, count=1):
        for _ in range(count):
            with open(os.path.join(self.folder, "file"), "a", encoding="utf-8") as f:
                f.write("x\n")
            self.git("add", "file")
            self.git("commit", "-q", "-m", "change")
        return self.git("rev-parse", "--short=12", "HEAD")

    def label(self, version, env=None):
        """(label, tweak) for a project of VERSION at the current state."""
        build = os.path.join(self.folder, ".git", "build")
        result = subprocess.run(
            ["cmake", f"-DPROJECT_VERSION={version}", f"-DPROJECT_SOURCE_DIR={self.folder}",
             f"-DPROJECT_BINARY_DIR={build}", "-P", self.wrapper],
            env=dict(self.env, **(env or {})), check=True, capture_output=True, text=True)
        with open(os.path.join(build, "version-label.txt"), encoding="utf-8") as f:
            label = f.read().strip()
        tweak = re.search(r"tweak=(\d+)", result.stdout)[1]
        return label, int(tweak)


class VersionRule(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="fxtally-version-")
        self.history = History(self.scratch.name)

    def tearDown(self):
        self.scratch.cleanup()

    def test_labels_follow_the_history_and_sort_by_it(self):
        h = self.history
        steps = []  # (what, label, tweak, expected label, expected tweak)

        def step(what, version, expected, tweak=0):
            steps.append((what, *h.label(version), expected, tweak))

        first = h.commit()
        step("first commit, no tag", "1.0.0", f"1.0.0~1.g{first}")
        second = h.commit()
        step("second commit", "1.0.0", f"1.0.0~2.g{second}")
        with open(os.path.join(h.folder, "file"), "a", encoding="utf-8") as f:
            f.write("uncommitted\n")
        step("changed tree", "1.0.0", f"1.0.0~2.g{second}.dirty")
        third = h.commit()
        # A tag of another version is no release of this one.
        h.git("tag", "v0.9.0", "HEAD~1")
        step("other version's tag", "1.0.0", f"1.0.0~3.g{third}")
        h.git("tag", "-a", "-m", "release", "v1.0.0")
        step("tagged", "1.0.0", "1.0.0")
        with open(os.path.join(h.folder, "file"), "a", encoding="utf-8") as f:
            f.write("uncommitted\n")
        step("tagged, changed tree", "1.0.0", "1.0.0+dirty")
        past = h.commit()
        step("one past the tag", "1.0.0", f"1.0.0+1.g{past}", 1)
        past = h.commit(9)
        # 10 after 9 and 2: the count compares as a number, not as text.
        step("ten past the tag", "1.0.0", f"1.0.0+10.g{past}", 10)
        step("work towards 1.0.1", "1.0.1", f"1.0.1~13.g{past}")
        h.git("tag", "v1.0.1")
        step("1.0.1 tagged", "1.0.1", "1.0.1")

        for what, label, tweak, expected, expected_tweak in steps:
            self.assertEqual((label, tweak), (expected, expected_tweak), what)
            self.assertEqual(deb.debian_version(label), label, what)
        # A changed tree is no step of the history: the commits alone must sort.
        commits = [s for s in steps if "changed tree" not in s[0]]
        for (before, lower, *_), (after, higher, *_) in zip(commits, commits[1:]):
            result = subprocess.run(["dpkg", "--compare-versions", lower, "lt", higher])
            self.assertEqual(result.returncode, 0, f"dpkg sorts {after} ({higher}) "
                                                   f"before {before} ({lower})")

    def test_the_environment_overrides_the_history(self):
        self.history.commit()
        self.assertEqual(self.history.label("1.0.0", {"FXTALLY_VERSION_LABEL": "1.0.0+3.gabc"}),
                         ("1.0.0+3.gabc", 3))

    def test_refuses_a_label_that_makes_no_version(self):
        for label in ("v1.0.0", "1.0.0 beta", "1.0.0_rc1", "1.0.0-rc1", ""):
            with self.assertRaises(SystemExit, msg=label):
                deb.debian_version(label)


if __name__ == "__main__":
    unittest.main(verbosity=2)
