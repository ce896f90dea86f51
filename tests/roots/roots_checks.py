"""The release's Linux programs in the oldest and the newest Debian they serve: unpacked from
their archives and run in Debian 11 and Debian 13 roots (tools/root/debian_root.sh), neither of
which built them; and a whole quote run in Debian 11, by the test-only run program built with
the same compiler and flags, against the local HTTPS server. The x86-64 program runs in roots
of this machine's architecture, the aarch64 one in arm64 roots under emulation: Debian's
qemu-user-static, registered with the kernel's binfmt_misc here (a machine that cannot fails).

Usage: roots_checks.py DIST RUN_BUILD RUN_AARCH64_BUILD [unittest arguments]   as root
       (each RUN_BUILD holds fxtally_local_run)

Every run is in a network namespace with only the loopback interface (tools/root/in_root.sh).
"""
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

DIST = os.path.abspath(sys.argv.pop(1))
LOCAL_RUN_BUILD = os.path.abspath(sys.argv.pop(1))
LOCAL_RUN_AARCH64_BUILD = os.path.abspath(sys.argv.pop(1))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ROOTS = os.path.join(SOURCE, "tools", "root")
ROOT_SUITES = ("bullseye", "trixie")  # Debian 11, where the program is built, and Debian 13


def read(name):
    with open(os.path.join(SOURCE, "tests", "data", name), "rb") as f:
        return f.read()


BANNER = read("banner.txt")
USAGE = b"Usage of ./fxtally:\n  -author\n    \t\n"
FAILURE_LINE = re.compile(rb"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "
                          + "获取工商银行牌价错误：".encode()
                          + rb'Post "https://papi\.icbc\.com\.cn/exchanges/ns/getLatest": [^\r\n]+\r\n')


def root_of(suite, architecture=None):
    """The root of a suite: this machine's architecture, or an emulated one."""
    return subprocess.run([os.path.join(ROOTS, "debian_root.sh"), suite,
                           *([architecture] if architecture else [])],
                          capture_output=True, text=True, check=True).stdout.strip()


def in_root(root, binds, *command):
    options = [option for folder in binds for option in ("--read-only", folder)]
    return subprocess.run([os.path.join(ROOTS, "in_root.sh"), root, *options, "--", *command],
                          capture_output=True, timeout=600)


class ReleaseProgramInRoots(unittest.TestCase):
    PLATFORM, ARCHITECTURE = "x86_64", None  # the archive's, and the roots' (None: this one's)

    @classmethod
    def setUpClass(cls):
        archives = [n for n in os.listdir(DIST) if n.endswith(f"-linux-{cls.PLATFORM}.tar.gz")]
        if len(archives) != 1:
            raise AssertionError(f"{DIST} holds the Linux archives {archives}")
        cls.unpacked = tempfile.mkdtemp(prefix="fxtally-roots-")
        with tarfile.open(os.path.join(DIST, archives[0])) as tar:
            tar.extractall(cls.unpacked)
        cls.folder = os.path.join(cls.unpacked, archives[0][:-len(".tar.gz")])
        os.chmod(cls.unpacked, 0o755)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    def run_in(self, root, *args):
        # From its folder, as ./fxtally: the usage names the program as it was started.
        return in_root(root, [self.folder], "sh", "-c", 'cd "$1" && shift && exec ./fxtally "$@"',
                       "sh", self.folder, *args)

    def test_banner_usage_and_failure_line(self):
        for suite in ROOT_SUITES:
            root = root_of(suite, self.ARCHITECTURE)
            with self.subTest(suite):
                runs = {args: self.run_in(root, *args) for args in (("-author",), ("-h",), ())}
                got = {args: (r.returncode, r.stdout, r.stderr) for args, r in runs.items()}
                self.assertEqual(got[("-author",)], (0, BANNER, b""))
                self.assertEqual(got[("-h",)], (0, b"", USAGE))
                # No network but the loopback: the quote run fails to resolve the bank's host.
                self.assertEqual(got[()][:2], (0, b""))
                self.assertRegex(got[()][2], FAILURE_LINE)
                self.assertTrue(FAILURE_LINE.fullmatch(got[()][2]), got[()][2])


class QuoteRunInTheOldestRoot(unittest.TestCase):
    BUILD, ARCHITECTURE = LOCAL_RUN_BUILD, None

    def test_example_table_and_client_hello(self):
        result = in_root(root_of(ROOT_SUITES[0], self.ARCHITECTURE), [SOURCE, self.BUILD],
                         "python3", os.path.join(SOURCE, "tests", "roots", "quote_run.py"),
                         self.BUILD)
        self.assertEqual(result.returncode, 0, (result.stdout + result.stderr).decode())


def register_emulation():
    """arm64 programs run here from now on, or the run fails saying why the machine cannot."""
    result = subprocess.run([os.path.join(ROOTS, "register_emulation.sh"), "arm64"],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(result.stderr)


class Aarch64ProgramInArm64Roots(ReleaseProgramInRoots):
    PLATFORM, ARCHITECTURE = "aarch64", "arm64"

    @classmethod
    def setUpClass(cls):
        register_emulation()
        super().setUpClass()


class Aarch64QuoteRunInTheOldestArm64Root(QuoteRunInTheOldestRoot):
    BUILD, ARCHITECTURE = LOCAL_RUN_AARCH64_BUILD, "arm64"

    @classmethod
    def setUpClass(cls):
        register_emulation()


if __name__ == "__main__":
    unittest.main(verbosity=2)
